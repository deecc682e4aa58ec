#pragma once

#include <QIcon>
#include <QString>

#include <functional>

namespace kestro {

// The icon drawn for `key`, drawn by `draw` the first time it is asked for.
//
// Screens build their rows and forms anew (a fresh device list, every opened
// sign-in screen), and each asks for its icons again. Qt's pixmap cache keeps
// what an icon hands out under the key of the pixmap it came from, so an icon
// drawn anew each time leaves entries no one can ask for again, filling the
// cache to its limit and pushing out those in use. One icon per picture keeps
// to one set of entries. The icons are kept for the application's lifetime.
QIcon drawnOnce(const QString& key, const std::function<QIcon()>& draw);

} // namespace kestro
