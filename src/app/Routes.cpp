#include "app/Routes.h"

#include "app/ShellPages.h"
#include "core/AppCore.h"
#include "core/SessionStates.h"
#include "l10n/S.h"
#include "pages/password/ChangePassword.h"
#include "pages/password/ResetPassword.h"
#include "pages/sign_in/SignIn.h"
#include "pages/sign_up/SignUp.h"

namespace kestro {

namespace {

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
