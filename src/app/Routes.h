#pragma once

#include "pages/RoutePaths.h"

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

// The route table, in declaration order; the pages' routes come from the
// page table (ShellPages.h).
const QList<RouteItem>& routes();
// The builder for a path, or an empty function for an unknown path.
ScreenBuilder routeBuilder(const QString& path);

} // namespace kestro
