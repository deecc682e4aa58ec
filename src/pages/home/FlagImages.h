#pragma once

#include <QRectF>
#include <QString>

class QPainter;

namespace kestro {

// The shipped 4:3 country flags, looked up by two-letter country code in
// either case. Codes without a picture have no flag.
class FlagImages
{
public:
    static bool has(const QString& country);
    // Draws the flag into `box`; draws nothing when there is none.
    static void paint(QPainter& painter, const QRectF& box, const QString& country);
};

} // namespace kestro
