/*
 * Holds the table of the main window's pages and turns an entry's keys into its sidebar text and
 * icon path. Base builds pages and sidebar entries from the same positions, and routes() takes the
 * non-empty routes.
 */
#include "app/ShellPages.h"

#include "l10n/S.h"
#include "pages/RoutePaths.h"
#include "pages/about/About.h"
#include "pages/account/Account.h"
#include "pages/devices/Devices.h"
#include "pages/home/Home.h"
#include "pages/renewal/Renewal.h"
#include "pages/setting/Setting.h"

namespace kestro {

QString ShellPage::title() const
{
    // Looked up on each call, so Base::retranslate() gets the new language's label by asking
    // again.
    return S::lookup(titleKey, titleKey);
}

QString ShellPage::iconPath() const
{
    // The icon name "gear" gives ":/icons/gear.svg".
    return QStringLiteral(":/icons/%1.svg").arg(icon);
}

const QList<ShellPage>& shellPages()
{
    // Moving an entry moves its page and sidebar label together, because both use its index: Home
    // is 0 and Renewal, which has no route, is 2.
    static const QList<ShellPage> table {
        { RoutePaths::home, QStringLiteral("Home"), QStringLiteral("home"),
          [](AppCore& core, QWidget* parent) -> QWidget* { return new Home(core, parent); } },
        { RoutePaths::account, QStringLiteral("Account"), QStringLiteral("person"),
          [](AppCore& core, QWidget* parent) -> QWidget* { return new Account(core, parent); } },
        { QString(), QStringLiteral("Renewal"), QStringLiteral("coin"),
          [](AppCore& core, QWidget* parent) -> QWidget* { return new Renewal(core, parent); } },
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
