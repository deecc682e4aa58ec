#include "app/Routes.h"

#include "l10n/S.h"
#include "pages/PendingPage.h"
#include "pages/home/Home.h"
#include "pages/setting/Setting.h"
#include "pages/sign_in/SignIn.h"

namespace kestro {

namespace {

// Screens that have not landed yet open as a page with their title only.
RouteItem pending(const QString& path, QString (S::*title)() const)
{
    return {path, [title](QWidget* parent) -> QWidget* {
                return new PendingPage([title] { return (S::current().*title)(); }, parent);
            }};
}

} // namespace

const QList<RouteItem>& routes()
{
    static const QList<RouteItem> table{
        {RoutePaths::home, [](QWidget* parent) -> QWidget* { return new Home(parent); }},
        pending(RoutePaths::account, &S::Account),
        {RoutePaths::signIn, [](QWidget* parent) -> QWidget* { return new SignIn(parent); }},
        pending(RoutePaths::signUp, &S::Sign_up),
        pending(RoutePaths::changePassword, &S::Change_password),
        pending(RoutePaths::resetPassword, &S::reset_password),
        {RoutePaths::setting, [](QWidget* parent) -> QWidget* { return new Setting(parent); }},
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
