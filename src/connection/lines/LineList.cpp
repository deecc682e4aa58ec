#include "connection/lines/LineList.h"

#include "connection/controller/LineService.h"
#include "http/model/CacheEncoding.h"
#include "http/model/WireFormatError.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "util/DebugLog.h"
#include "util/Utils.h"

#include <QPointer>

#include <exception>

namespace kestro {

LineList::LineList(LineService& service, std::function<QCoro::Task<>()> restartVPN, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_restartVPN(std::move(restartVPN))
{
}

QCoro::Task<bool> LineList::initLines()
{
    QPointer<LineList> self(this);
    PreferencesStore* prefs = co_await PreferencesStore::open();
    if (!self)
        co_return false;
    const auto name = prefs->get(Settings::selectedLineName);
    const auto lid = prefs->get(Settings::selectedLineLid);
    if (name && lid && !m_disposed) {
        m_selected = Selection { *lid, *name };
        m_model.setSelectedLid(*lid);
        emit selectionChanged();
    }

    QString digest;
    if (const auto cached = prefs->get(Settings::lines)) {
        const QByteArray text = cached->toUtf8();
        try {
            QList<Line> lines = readList<Line>(text);
            if (!m_disposed) {
                m_model.setLines(std::move(lines));
                emit linesChanged();
            }
            digest = md5Hex(text);
        } catch (const WireFormatError& error) {
            // Only this client writes the cache; a damaged one is refetched.
            debugLog(lcConnection(),
                     QStringLiteral("line cache unreadable: ") + QString::fromUtf8(error.what()));
        }
    }

    if (!co_await Utils::islogin())
        co_return false;
    if (!self)
        co_return false;
    fetchLines(digest);
    co_return true;
}

QCoro::Task<> LineList::fetchLines(QString rememberedDigest)
{
    QPointer<LineList> self(this);
    try {
        const ResultLines answer = co_await m_service.lines();
        if (!self || answer.code != 200)
            co_return;
        if (!answer.entities) {
            debugLog(lcConnection(), QStringLiteral("line list answer without lines"));
            co_return;
        }
        const QByteArray text = writeList(*answer.entities);
        if (md5Hex(text) == rememberedDigest)
            co_return;
        PreferencesStore* prefs = co_await PreferencesStore::open();
        co_await prefs->set(Settings::lines, QString::fromUtf8(text));
        if (self && !m_disposed) {
            m_model.setLines(*answer.entities);
            emit linesChanged();
        }
    } catch (const std::exception& error) {
        debugLog(lcConnection(),
                 QStringLiteral("line list request failed: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<> LineList::selectLine(QString lid, QString name)
{
    PreferencesStore* prefs = co_await PreferencesStore::open();
    (void)prefs->set(Settings::selectedLineName, name);
    (void)prefs->set(Settings::selectedLineLid, lid);
    const std::optional<QString> previous
        = m_selected ? std::optional<QString>(m_selected->lid) : std::nullopt;
    if (!m_disposed) {
        m_selected = Selection { lid, name };
        m_model.setSelectedLid(lid);
        emit selectionChanged();
    }
    if (previous != lid)
        co_await m_restartVPN();
}

} // namespace kestro
