/*
 * Joins the stored choice, the cached list and the service's list into one model for the screen.
 * initLines() restores the choice before it starts the refresh, which delivers lists through
 * showLines(). Both ways of choosing a line go through choose(), and only selectLine() reconnects
 * afterwards.
 */
#include "connection/lines/LineList.h"

#include "connection/controller/LineService.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <QPointer>

namespace kestro {

// The refresh is given the member m_preferences because the parameter has been moved from by then,
// so that member must stay declared before m_refresh.
LineList::LineList(LineService& service, PreferencesSource preferences,
                   std::function<QCoro::Task<>()> restartVPN, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_preferences(std::move(preferences))
    , m_restartVPN(std::move(restartVPN))
    , m_refresh({
          .cache = Settings::lines,
          .call = [this] { return m_service.lines(); },
          .show = [this](const QList<Line>& lines) { showLines(lines); },
          .onlyWhenSignedIn = true,
          .failed =
              [](const QString& why) {
                  debugLog(lcConnection(), QStringLiteral("line list: ") + why);
              },
          .owner = this,
          .preferences = m_preferences,
      })
{
}

QCoro::Task<bool> LineList::initLines(ScreenContext* busy)
{
    // The list can be destroyed while a coroutine waits, so members are touched again only after
    // this pointer is checked.
    QPointer<LineList> self(this);
    const QPointer<ScreenContext> context(busy);
    PreferencesStore* prefs = co_await openPreferences(m_preferences);
    if (!self)
        co_return false;
    const auto name = prefs->get(Settings::selectedLineName);
    const auto lid = prefs->get(Settings::selectedLineLid);
    // A choice counts only when both halves are stored; a name without its lid is ignored.
    if (name && lid && !m_disposed) {
        m_selected = Selection { *lid, *name };
        m_model.setSelectedLid(*lid);
        emit selectionChanged();
    }
    co_return co_await m_refresh.start(context.data());
}

void LineList::showLines(const QList<Line>& lines)
{
    if (m_disposed)
        return;
    m_model.setLines(lines);
    emit linesChanged();
}

QCoro::Task<> LineList::selectLine(QString lid, QString name)
{
    QPointer<LineList> self(this);
    const bool changed = co_await choose(std::move(lid), std::move(name));
    if (self && changed)
        co_await m_restartVPN();
}

QCoro::Task<bool> LineList::choose(QString lid, QString name)
{
    QPointer<LineList> self(this);
    PreferencesStore* prefs = co_await openPreferences(m_preferences);
    if (!self)
        co_return false;
    (void)prefs->set(Settings::selectedLineName, name);
    (void)prefs->set(Settings::selectedLineLid, lid);
    // Taken before m_selected is overwritten. With nothing chosen yet it is nullopt, which differs
    // from every lid, so a first choice counts as a change.
    const std::optional<QString> previous
        = m_selected ? std::optional<QString>(m_selected->lid) : std::nullopt;
    // After dispose() the choice is still stored above, but the model and its listeners are left
    // alone.
    if (!m_disposed) {
        m_selected = Selection { lid, name };
        m_model.setSelectedLid(lid);
        emit selectionChanged();
    }
    co_return previous != lid;
}

} // namespace kestro
