#include "app/Routes.h"

#include "l10n/S.h"
#include "pages/PendingPage.h"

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
        pending(RoutePaths::home, &S::Home),
        pending(RoutePaths::account, &S::Account),
        pending(RoutePaths::signIn, &S::Sign_in),
        pending(RoutePaths::signUp, &S::Sign_up),
        pending(RoutePaths::changePassword, &S::Change_password),
        pending(RoutePaths::resetPassword, &S::reset_password),
        pending(RoutePaths::setting, &S::Setting),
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
