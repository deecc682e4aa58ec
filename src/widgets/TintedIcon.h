#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace kestro {

// A single-colour SVG picture (black shapes) drawn in `colour`: the shipped
// icon sets are black, the screens are dark.
QIcon tintedIcon(const QString& svgPath, const QColor& colour, int size);

} // namespace kestro
