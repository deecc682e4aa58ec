#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace kestro {

class AppCore;

using ScreenBuilder = std::function<QWidget*(AppCore& core, QWidget* parent)>;

// A named screen: the path screens open it by and a builder for a fresh one.
struct RouteItem
{
    QString path;
    ScreenBuilder builder;
};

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

// The route table, in declaration order; the pages' routes come from the
// page table (ShellPages.h).
const QList<RouteItem>& routes();
// The builder for a path, or an empty function for an unknown path.
ScreenBuilder routeBuilder(const QString& path);

} // namespace kestro
