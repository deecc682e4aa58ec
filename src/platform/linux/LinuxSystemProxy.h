#pragma once

#include "platform/SystemProxy.h"
#include "platform/linux/LinuxProxyChoice.h"

#include <functional>
#include <memory>
#include <vector>

namespace kestro {

class CommandRunner;
class GnomeSystemProxy;
class KdeSystemProxy;

// Linux's system proxy: the desktop settings chosen by chooseLinuxProxies
// (GNOME's, KDE's or both), each switched in turn. Whether a proxy is the
// core's is decided per desktop, so a proxy the user set in one survives
// while the other still points at the core.
class LinuxSystemProxy final : public SystemProxy
{
public:
    // Without a session: a desktop that names itself not, so GNOME's
    // settings alone when gsettings knows them, and no system-wide proxy.
    explicit LinuxSystemProxy(CommandRunner& runner, LinuxSession session = {},
                              std::function<void()> tellKdePrograms = nullptr);
    ~LinuxSystemProxy() override;

    // On: any of them is on. Switching answers true only when all switched.
    QCoro::Task<bool> isEnabled() override;
    QCoro::Task<bool> setEnabled(bool on) override;
    QCoro::Task<bool> setServer(QString address) override;
    // The first one pointing at the core, else the first that points anywhere.
    QCoro::Task<std::optional<ProxyEndpoint>> activeServer() override;
    QCoro::Task<bool> switchOffIfPointingAtCore() override;
    QCoro::Task<bool> isSystemWide() override;

    // The choice made at first use (asks gsettings for its schema except on
    // a GNOME-based desktop, which ships it).
    QCoro::Task<LinuxProxyChoice> choice();

private:
    QCoro::Task<bool> hasGnomeSchema();

    CommandRunner& m_runner;
    LinuxSession m_session;
    std::function<void()> m_tellKdePrograms;
    std::optional<LinuxProxyChoice> m_choice;
    std::unique_ptr<GnomeSystemProxy> m_gnome;
    std::unique_ptr<KdeSystemProxy> m_kde;
    std::vector<SystemProxy*> m_chosen;
};

} // namespace kestro
