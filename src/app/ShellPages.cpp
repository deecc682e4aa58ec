#include "app/ShellPages.h"

#include "app/Routes.h"
#include "l10n/S.h"
#include "pages/PendingPage.h"
#include "pages/about/About.h"
#include "pages/account/Account.h"
#include "pages/devices/Devices.h"
#include "pages/home/Home.h"
#include "pages/setting/Setting.h"

namespace kestro {

namespace {

// A page whose screen has not landed yet shows its title only.
std::function<QWidget*(AppCore&, QWidget*)> pending(const QString& titleKey)
{
    return [titleKey](AppCore&, QWidget* parent) -> QWidget* {
        return new PendingPage([titleKey] { return S::lookup(titleKey, titleKey); }, parent);
    };
}

} // namespace

QString ShellPage::title() const
{
    return S::lookup(titleKey, titleKey);
}

QString ShellPage::iconPath() const
{
    return QStringLiteral(":/icons/%1.svg").arg(icon);
}

const QList<ShellPage>& shellPages()
{
    static const QList<ShellPage> table {
        { RoutePaths::home, QStringLiteral("Home"), QStringLiteral("home"),
          [](AppCore& core, QWidget* parent) -> QWidget* { return new Home(core, parent); } },
        { RoutePaths::account, QStringLiteral("Account"), QStringLiteral("person"),
          [](AppCore& core, QWidget* parent) -> QWidget* { return new Account(core, parent); } },
        { QString(), QStringLiteral("Renewal"), QStringLiteral("coin"),
          pending(QStringLiteral("Renewal")) },
        { RoutePaths::devices, QStringLiteral("Devices"), QStringLiteral("devices"),
          [](AppCore& core, QWidget* parent) -> QWidget* { return new Devices(core, parent); } },
        { RoutePaths::setting, QStringLiteral("Setting"), QStringLiteral("gear"),
          [](AppCore& core, QWidget* parent) -> QWidget* { return new Setting(core, parent); } },
        { RoutePaths::about, QStringLiteral("About"), QStringLiteral("info"),
          [](AppCore& core, QWidget* parent) -> QWidget* { return new About(core, parent); } },
    };
    return table;
}

} // namespace kestro
