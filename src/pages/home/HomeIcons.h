#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

namespace kestro {

// The single-colour icons of the home screen, drawn from the shipped SVGs in
// any colour and size.
class HomeIcons
{
public:
    enum Icon {
        NetworkCheck,
        Power,
        LocationPin,
        ForwardArrow,
        Refresh,
        SignalFull,
        SignalOneBar,
        CheckCircle,
    };

    // A square pixmap of `size` logical pixels for a screen of `devicePixelRatio`.
    static QPixmap pixmap(Icon icon, int size, const QColor& colour, qreal devicePixelRatio);
    static QIcon icon(Icon icon, int size, const QColor& colour);
};

} // namespace kestro
