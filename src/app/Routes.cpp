#include "app/Routes.h"

#include "app/ShellPages.h"
#include "l10n/S.h"
#include "pages/PendingPage.h"
#include "pages/sign_in/SignIn.h"

namespace kestro {

namespace {

// Screens that have not landed yet open with their title and a way back.
RouteItem pendingScreen(const QString& path, QString (S::*title)() const)
{
    return { path, [title](AppCore&, QWidget* parent) -> QWidget* {
                return new PendingPage([title] { return (S::current().*title)(); }, parent,
                                       PendingPage::Role::Screen);
            } };
}

RouteItem page(const QString& path)
{
    for (const ShellPage& entry : shellPages()) {
        if (entry.route == path)
            return { path, entry.build };
    }
    return { path, {} };
}

} // namespace

const QList<RouteItem>& routes()
{
    static const QList<RouteItem> table {
        page(RoutePaths::home),
        page(RoutePaths::account),
        { RoutePaths::signIn,
          [](AppCore&, QWidget* parent) -> QWidget* { return new SignIn(parent); } },
        pendingScreen(RoutePaths::signUp, &S::Sign_up),
        pendingScreen(RoutePaths::changePassword, &S::Change_password),
        pendingScreen(RoutePaths::resetPassword, &S::reset_password),
        page(RoutePaths::setting),
        page(RoutePaths::devices),
        page(RoutePaths::about),
    };
    return table;
}

ScreenBuilder routeBuilder(const QString& path)
{
    for (const RouteItem& item : routes()) {
        if (item.path == path)
            return item.builder;
    }
    return {};
}

} // namespace kestro
