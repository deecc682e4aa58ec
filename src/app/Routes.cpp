/*
 * Joins the routed shell pages and the pushed screens into one list and finds a screen's builder
 * by its path. Both lists are built on first use and then returned by reference, so later calls
 * copy nothing.
 */
#include "app/Routes.h"

#include "core/AppCore.h"
#include "core/SessionStates.h"
#include "pages/password/ChangePassword.h"
#include "pages/password/ResetPassword.h"
#include "pages/sign_in/SignIn.h"
#include "pages/sign_up/SignUp.h"

namespace kestro {

const QList<RouteItem>& pushedScreens()
{
    static const QList<RouteItem> table {
        { RoutePaths::signIn,
          [](AppCore& core, QWidget* parent) -> QWidget* {
              return new SignIn(core.states().formService(), parent);
          } },
        { RoutePaths::signUp,
          [](AppCore& core, QWidget* parent) -> QWidget* {
              return new SignUp(core.states().formService(), parent);
          } },
        { RoutePaths::changePassword,
          [](AppCore& core, QWidget* parent) -> QWidget* {
              return new ChangePassword(core.states().formService(), parent);
          } },
        { RoutePaths::resetPassword,
          [](AppCore& core, QWidget* parent) -> QWidget* {
              return new ResetPassword(core.states().formService(), parent);
          } },
    };
    return table;
}

const QList<RouteItem>& routes()
{
    static const QList<RouteItem> table = [] {
        QList<RouteItem> all;
        // Of the six shell pages Renewal has an empty route, so five are added here and the four
        // pushed screens make nine.
        for (const ShellPage& page : shellPages()) {
            // A page without a route is reached through the sidebar only.
            if (!page.route.isEmpty())
                all.append({ page.route, page.build });
        }
        all.append(pushedScreens());
        return all;
    }();
    return table;
}

ScreenBuilder routeBuilder(const QString& path)
{
    // The first match wins, so a pushed screen given a shell page's path would never be found.
    for (const RouteItem& item : routes()) {
        if (item.path == path)
            return item.builder;
    }
    // Base::push() tests for this empty function and returns, since calling one would throw.
    return {};
}

} // namespace kestro
