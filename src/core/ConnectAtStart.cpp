#include "core/ConnectAtStart.h"

#include "core/ConnectionRequests.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "session/Session.h"
#include "shared/DebugLog.h"

#include <QPointer>

namespace kestro {

ConnectAtStart::ConnectAtStart(ConnectionRequests& requests, Session& session,
                               PreferencesSource preferences, QObject* parent)
    : QObject(parent)
    , m_requests(requests)
    , m_session(session)
    , m_preferences(std::move(preferences))
{
}

QCoro::Task<> ConnectAtStart::run()
{
    QPointer<ConnectAtStart> self(this);
    PreferencesStore* prefs = co_await openPreferences(m_preferences);
    if (!self)
        co_return;
    if (prefs->get(Settings::connectAtStart) != std::optional<bool>(true)) {
        emit declined();
        co_return;
    }
    const bool signedIn = co_await m_session.checkSignedIn();
    if (!self)
        co_return;
    if (signedIn) {
        co_await connectRemembered();
        co_return;
    }
    // Signed out at start: the first sign-in of this run counts as the start.
    connect(
        &m_session, &Session::signedIn, this, [this] { connectRemembered(); },
        Qt::SingleShotConnection);
}

QCoro::Task<> ConnectAtStart::connectRemembered()
{
    if (m_done)
        co_return;
    m_done = true;
    QPointer<ConnectAtStart> self(this);
    PreferencesStore* prefs = co_await openPreferences(m_preferences);
    if (!self)
        co_return;
    const auto lid = prefs->get(Settings::selectedLineLid);
    const auto name = prefs->get(Settings::selectedLineName);
    if (!lid || lid->isEmpty() || !name) {
        debugLog(lcConnection(), QStringLiteral("connect at start: no line chosen yet"));
        emit declined();
        co_return;
    }
    debugLog(lcConnection(), QStringLiteral("connect at start"));
    emit connecting();
    // Said to be the start-up's, so that its success is told to the desktop
    // while the window is out of sight.
    co_await m_requests.connectLine(LineList::Selection { *lid, *name }, ConnectOrigin::Startup);
}

} // namespace kestro
