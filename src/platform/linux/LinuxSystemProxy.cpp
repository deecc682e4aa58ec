/*
 * Presents the proxy settings of the desktops picked for this session as one proxy. The first
 * operation that needs them awaits choice(), which may run gsettings, keeps the answer in m_choice
 * and fills m_chosen with the KDE and GNOME objects to use. The operations that walk m_chosen
 * await choice() first, since the list is empty until then, and fold the separate answers into
 * one.
 */
#include "platform/linux/LinuxSystemProxy.h"

#include "platform/CommandRunner.h"
#include "platform/linux/GnomeSystemProxy.h"
#include "platform/linux/KdeSystemProxy.h"
#include "platform/linux/KioReparseSignal.h"
#include "shared/DebugLog.h"

namespace kestro {

// An empty tellKdePrograms is replaced by the KIO signal, so the function passed on to
// KdeSystemProxy can be called. The runner is kept by reference and must outlive this object.
LinuxSystemProxy::LinuxSystemProxy(CommandRunner& runner, LinuxSession session,
                                   std::function<void()> tellKdePrograms)
    : m_runner(runner)
    , m_session(std::move(session))
    , m_tellKdePrograms(tellKdePrograms ? std::move(tellKdePrograms)
                                        : std::function<void()>([] { sendKioReparseSignal(); }))
{
}

// Defined here, where GnomeSystemProxy and KdeSystemProxy are complete types: the header only
// declares them, and unique_ptr needs the full type to delete.
LinuxSystemProxy::~LinuxSystemProxy() = default;

QCoro::Task<bool> LinuxSystemProxy::hasGnomeSchema()
{
    const QStringList arguments { QStringLiteral("list-keys"),
                                  QStringLiteral("org.gnome.system.proxy") };
    // Only the outcome of the run counts; the keys it lists are not read.
    const CommandResult result = co_await m_runner.run(QStringLiteral("gsettings"), arguments);
    co_return result.succeeded();
}

QCoro::Task<LinuxProxyChoice> LinuxSystemProxy::choice()
{
    if (m_choice)
        co_return LinuxProxyChoice(*m_choice);
    // A GNOME-based desktop ships the schema, so nothing is run to learn it.
    const bool gnomeSchema = isGnomeBasedDesktop(m_session.desktop) || co_await hasGnomeSchema();
    const LinuxProxyChoice chosen = chooseLinuxProxies(m_session, gnomeSchema);
    // Two first uses may overlap; the first to finish decides.
    if (m_choice)
        co_return LinuxProxyChoice(*m_choice);
    // Nothing is awaited from here to the end, so no overlapping call on this thread finds
    // m_choice set and m_chosen half filled. Without the second look at m_choice, a late call
    // would replace m_kde or m_gnome and leave dangling pointers in m_chosen.
    m_choice = chosen;
    if (chosen.kdeVersion != 0) {
        m_kde = std::make_unique<KdeSystemProxy>(m_runner, chosen.kdeVersion, m_tellKdePrograms);
        m_chosen.push_back(m_kde.get());
    }
    if (chosen.gnome) {
        m_gnome = std::make_unique<GnomeSystemProxy>(m_runner);
        m_chosen.push_back(m_gnome.get());
    }
    const QString kde = QStringLiteral("KDE's (kwriteconfig%1)").arg(chosen.kdeVersion);
    const QString settings = chosen.kdeVersion != 0
        ? (chosen.gnome ? kde + QStringLiteral(" and GNOME's") : kde)
        : chosen.gnome ? QStringLiteral("GNOME's")
                       : QStringLiteral("none");
    debugLog(lcConnection(),
             QStringLiteral("system proxy: %1 on desktop '%2'%3")
                 .arg(settings, m_session.desktop,
                      chosen.systemWide ? QString()
                                        : QStringLiteral(" (no system-wide proxy known there)")));
    co_return chosen;
}

QCoro::Task<bool> LinuxSystemProxy::isSystemWide()
{
    co_return (co_await choice()).systemWide;
}

QCoro::Task<bool> LinuxSystemProxy::isEnabled()
{
    co_await choice();
    for (SystemProxy* proxy : m_chosen) {
        if (co_await proxy->isEnabled())
            co_return true;
    }
    co_return false;
}

QCoro::Task<bool> LinuxSystemProxy::setEnabled(bool on)
{
    co_await choice();
    // Every desktop is switched even when one fails: a failure in one must
    // not leave the other pointing at a core that is going away.
    bool all = true;
    // The await stands left of &&, so an earlier false cannot short-circuit it. With nothing
    // chosen the answer is true.
    for (SystemProxy* proxy : m_chosen)
        all = co_await proxy->setEnabled(on) && all;
    co_return all;
}

QCoro::Task<bool> LinuxSystemProxy::setServer(QString address)
{
    if (!ProxyEndpoint::parse(address)) {
        debugLog(lcPlatform(), QStringLiteral("proxyServer parse error!"));
        co_return false;
    }
    co_await choice();
    bool all = true;
    for (SystemProxy* proxy : m_chosen)
        all = co_await proxy->setServer(address) && all;
    co_return all;
}

QCoro::Task<std::optional<ProxyEndpoint>> LinuxSystemProxy::activeServer()
{
    co_await choice();
    std::optional<ProxyEndpoint> first;
    for (SystemProxy* proxy : m_chosen) {
        const std::optional<ProxyEndpoint> server = co_await proxy->activeServer();
        // A core address wins over list order: if KDE holds the user's proxy and GNOME the core's,
        // GNOME's is returned.
        if (server && server->isCoreAddress())
            co_return server;
        if (!first)
            first = server;
    }
    co_return first;
}

QCoro::Task<bool> LinuxSystemProxy::switchOffIfPointingAtCore()
{
    co_await choice();
    bool any = false;
    // Awaited left of || so that a first true does not skip the second desktop.
    for (SystemProxy* proxy : m_chosen)
        any = co_await proxy->switchOffIfPointingAtCore() || any;
    co_return any;
}

} // namespace kestro
