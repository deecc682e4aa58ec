#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

namespace kestro {

// The short label a line row shows for the line's type; empty text for
// type 0 and for values the service does not send.
struct LineTypeLabel
{
    QString text;
    QColor colour;
    int pixelSize = 0;
};

LineTypeLabel typeLabelFor(const QVariant& type);

} // namespace kestro
