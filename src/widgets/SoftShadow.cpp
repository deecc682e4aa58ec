/*
 * Draws the shadow of a rounded box by blurring a small picture of it once and stretching that at
 * paint time. The constructor draws a smallest possible box as an alpha mask, blurs it and uses it
 * to cut out a tile of the shadow's colour. paint() then only stretches the tile's middle row and
 * column, so the margin and corner radius that shaped the tile must also be the ones that slice
 * it.
 */
#include "widgets/SoftShadow.h"

#include <QImage>
#include <QPainter>
#include <QtWidgets/qdrawutil.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kestro {

namespace {

// Three passes of a box blur come close to a Gaussian; each pass spreads the
// shape by its half width, so three of them reach `blurRadius`.
int boxHalfWidth(qreal blurRadius)
{
    // A radius of 10 gives ceil(3.33) = 4, so the margin is 12. Rounding up keeps the shadow at
    // least as wide as asked.
    return blurRadius <= 0 ? 0 : std::max(1, static_cast<int>(std::ceil(blurRadius / 3)));
}

// One pass along the rows (or the columns) of an 8-bit image, kept in place.
void boxBlurPass(QImage& alpha, int halfWidth, bool alongRows)
{
    const int lines = alongRows ? alpha.height() : alpha.width();
    const int length = alongRows ? alpha.width() : alpha.height();
    const int window = 2 * halfWidth + 1;
    // The averages need the old values, which writing in place would overwrite, so each line is
    // copied first.
    std::vector<int> source(static_cast<std::size_t>(length));
    for (int line = 0; line < lines; ++line) {
        const auto at = [&](int i) -> uchar& {
            return alongRows ? alpha.scanLine(line)[i] : alpha.scanLine(i)[line];
        };
        for (int i = 0; i < length; ++i)
            source[static_cast<std::size_t>(i)] = at(i);
        int sum = 0;
        // Pixels outside the image count as zero, which lets the shape fade out towards the tile's
        // edge.
        for (int i = -halfWidth; i <= halfWidth; ++i)
            sum += (i >= 0 && i < length) ? source[static_cast<std::size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // Half the window is added so the division rounds to nearest. The sum is at most 255 *
            // window, so the result still fits a byte.
            at(i) = static_cast<uchar>((sum + window / 2) / window);
            const int leaving = i - halfWidth;
            const int entering = i + halfWidth + 1;
            if (leaving >= 0)
                sum -= source[static_cast<std::size_t>(leaving)];
            if (entering < length)
                sum += source[static_cast<std::size_t>(entering)];
        }
    }
}

} // namespace

SoftShadow::SoftShadow(const QColor& colour, qreal blurRadius, int cornerRadius)
    : m_margin(3 * boxHalfWidth(blurRadius))
    , m_cornerRadius(std::max(0, cornerRadius))
{
    // Without a blur the tile stays null, and paint() then draws nothing.
    if (m_margin == 0)
        return;
    // Margin 12 and corner radius 8 give a side of 41: the box itself takes 17, two corners and
    // the single pixel that gets stretched.
    const int side = 2 * (m_margin + m_cornerRadius) + 1;
    QImage alpha(side, side, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter painter(&alpha);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 255));
        const QRectF box(m_margin, m_margin, side - 2 * m_margin, side - 2 * m_margin);
        painter.drawRoundedRect(box, m_cornerRadius, m_cornerRadius);
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(alpha, boxHalfWidth(blurRadius), true);
        boxBlurPass(alpha, boxHalfWidth(blurRadius), false);
    }
    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    tile.fill(colour);
    {
        QPainter painter(&tile);
        // DestinationIn multiplies the colour's own alpha by the mask, so a translucent shadow
        // colour stays translucent.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, alpha);
    }
    m_tile = QPixmap::fromImage(tile);
}

void SoftShadow::paint(QPainter& painter, const QRect& box) const
{
    if (m_tile.isNull() || box.isEmpty())
        return;
    const int edge = m_margin + m_cornerRadius;
    // With margin 12, a box of 200 x 100 is painted as 224 x 124; the corner slices keep their
    // size and only what lies between them stretches.
    const QRect target = box.adjusted(-m_margin, -m_margin, m_margin, m_margin);
    qDrawBorderPixmap(&painter, target, QMargins(edge, edge, edge, edge), m_tile);
}

} // namespace kestro
