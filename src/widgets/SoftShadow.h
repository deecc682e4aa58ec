#pragma once

#include <QColor>
#include <QPixmap>

class QPainter;
class QRect;

namespace kestro {

// The soft shadow a rounded box casts straight down onto what lies under it.
//
// It is blurred once, into a tile holding one box with its four corners, and
// drawn by stretching the tile's middle to the box's size: a repaint costs a
// few pixmap draws, not a blur of the box and everything on it, which is what
// a graphics effect does on every repaint of any child.
class SoftShadow
{
public:
    SoftShadow(const QColor& colour, qreal blurRadius, int cornerRadius);

    // How far the shadow reaches past each side of the box.
    int margin() const { return m_margin; }
    // The tile: the box's corners and one pixel of its sides, with their shadow.
    const QPixmap& tile() const { return m_tile; }

    void paint(QPainter& painter, const QRect& box) const;

private:
    int m_margin;
    int m_cornerRadius;
    QPixmap m_tile;
};

} // namespace kestro
