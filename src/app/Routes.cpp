#include "app/Routes.h"

#include "l10n/S.h"
#include "pages/PendingPage.h"
#include "pages/home/Home.h"
#include "pages/setting/Setting.h"
#include "pages/sign_in/SignIn.h"

namespace kestro {

namespace {

// Screens that have not landed yet open with their title only (and, when
// they open over the window, a way back).
RouteItem pending(const QString& path, QString (S::*title)() const,
                  PendingPage::Role role = PendingPage::Role::Page)
{
    return { path, [title, role](QWidget* parent) -> QWidget* {
                return new PendingPage([title] { return (S::current().*title)(); }, parent, role);
            } };
}

} // namespace

const QList<RouteItem>& routes()
{
    static const QList<RouteItem> table {
        { RoutePaths::home, [](QWidget* parent) -> QWidget* { return new Home(parent); } },
        pending(RoutePaths::account, &S::Account),
        { RoutePaths::signIn, [](QWidget* parent) -> QWidget* { return new SignIn(parent); } },
        pending(RoutePaths::signUp, &S::Sign_up, PendingPage::Role::Screen),
        pending(RoutePaths::changePassword, &S::Change_password, PendingPage::Role::Screen),
        pending(RoutePaths::resetPassword, &S::reset_password, PendingPage::Role::Screen),
        { RoutePaths::setting, [](QWidget* parent) -> QWidget* { return new Setting(parent); } },
        pending(RoutePaths::devices, &S::Devices),
        pending(RoutePaths::about, &S::About),
    };
    return table;
}

std::function<QWidget*(QWidget*)> routeBuilder(const QString& path)
{
    for (const RouteItem& item : routes()) {
        if (item.path == path)
            return item.builder;
    }
    return {};
}

} // namespace kestro
