#pragma once

#include "app/ShellPages.h"
#include "pages/RoutePaths.h"

#include <QList>
#include <QString>

namespace kestro {

// A named screen: the path screens open it by and a builder for a fresh one.
struct RouteItem
{
    QString path;
    ScreenBuilder builder;
};

// The screens pushed over the whole window (no sidebar entry), each declared
// here once. Each opening builds a fresh one, which the close deletes.
const QList<RouteItem>& pushedScreens();

// Every named screen: the pages that have a route, in sidebar order, then the
// pushed screens. Made from the two tables, so a screen declared in either
// is reachable by its path without being listed a second time.
const QList<RouteItem>& routes();
// The builder for a path, or an empty function for an unknown path.
ScreenBuilder routeBuilder(const QString& path);

} // namespace kestro
