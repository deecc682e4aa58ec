#pragma once

#include <QString>

namespace kestro {

// The names screens open each other by; the route table (app/Routes.h) maps
// them to builders.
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
