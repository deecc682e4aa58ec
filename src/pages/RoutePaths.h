#pragma once

#include <QString>

namespace kestro {

// The names screens open each other by. A page's route is given in the page
// table (app/ShellPages.cpp), a pushed screen's in the table of pushed screens
// (app/Routes.cpp); the route table is made from both.
namespace RoutePaths {
inline const QString home = QStringLiteral("/home");
inline const QString account = QStringLiteral("/account");
inline const QString signIn = QStringLiteral("/sign_in");
inline const QString signUp = QStringLiteral("/sign_up");
inline const QString changePassword = QStringLiteral("/change_password");
inline const QString resetPassword = QStringLiteral("/reset_password");
inline const QString setting = QStringLiteral("/setting");
inline const QString devices = QStringLiteral("/devices");
inline const QString about = QStringLiteral("/about");
} // namespace RoutePaths

} // namespace kestro
