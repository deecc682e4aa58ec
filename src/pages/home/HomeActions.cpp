/*
 * Runs the home screen's controls against the connection and reports back by signal, hook or
 * message. The two coroutines suspend in the middle, and the screen may be gone when they resume,
 * so what they use afterwards is a local copy or a guarded pointer tested first.
 */
#include "pages/home/HomeActions.h"

#include "connection/Connection.h"
#include "l10n/S.h"
#include "pages/home/BusyLineReload.h"
#include "session/Utils.h"
#include "shared/BusyScope.h"
#include "shared/ScreenContext.h"

namespace kestro {

HomeActions::HomeActions(Connection& state, ScreenContext* context, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_context(context)
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.isSignedIn)
        m_hooks.isSignedIn = [] { return Utils::islogin(); };
    if (!m_hooks.testConnection)
        m_hooks.testConnection = [] { return Utils::testConnection(); };
}

bool HomeActions::tapConnect()
{
    return m_state.toggle(ConnectOrigin::Window);
}

QCoro::Task<> HomeActions::chooseLine()
{
    QPointer<HomeActions> self(this);
    // The copy in the coroutine frame keeps the callable and its captures alive even if this
    // object dies during the await.
    const auto isSignedIn = m_hooks.isSignedIn;
    const bool signedIn = co_await isSignedIn();
    if (!self)
        co_return;
    if (!signedIn) {
        if (m_hooks.openSignIn)
            m_hooks.openSignIn();
        co_return;
    }
    LineList& lines = m_state.lines();
    if (lines.model().rowCount() == 0) {
        reloadLinesShowingBusy(lines, m_context, this);
    }
    emit pickerRequested();
}

QCoro::Task<> HomeActions::checkNetwork()
{
    QPointer<ScreenContext> context = m_context;
    const auto testConnection = m_hooks.testConnection;
    BusyScope busy(context);
    const int answer = co_await testConnection();
    busy.release();
    if (!context)
        co_return;
    // Only a positive answer counts as success; 0 and negative values show the error text.
    context->showMessage(answer > 0 ? S::current().network_test_ok()
                                    : S::current().network_test_error());
}

} // namespace kestro
