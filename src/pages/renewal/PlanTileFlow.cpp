/*
 * Places square tiles in a grid by hand, without a layout object, and reports the height that a
 * given width needs. A change of width, side or tile count ends in place(); the last two also call
 * updateGeometry(), so that a parent layout asks for the size again.
 */
#include "pages/renewal/PlanTileFlow.h"

#include "pages/renewal/PlanTile.h"

namespace kestro {

PlanTileFlow::PlanTileFlow(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QList<PlanTile*> PlanTileFlow::resetTiles(int count)
{
    // The old tiles are deleted at once, so pointers kept from an earlier call are invalid from
    // here on.
    qDeleteAll(m_tiles);
    m_tiles.clear();
    for (int i = 0; i < count; ++i) {
        auto* tile = new PlanTile(this);
        tile->setSide(m_side);
        // A child added to a parent that is already visible stays hidden until it is shown.
        tile->show();
        m_tiles.append(tile);
    }
    // Tab goes through the tiles in the order they are drawn.
    for (qsizetype i = 1; i < m_tiles.size(); ++i)
        setTabOrder(m_tiles.at(i - 1), m_tiles.at(i));
    updateGeometry();
    place();
    return m_tiles;
}

void PlanTileFlow::setTileSide(int side)
{
    if (side == m_side)
        return;
    m_side = side;
    for (PlanTile* tile : std::as_const(m_tiles))
        tile->setSide(side);
    updateGeometry();
    place();
}

int PlanTileFlow::columnsFor(int width) const
{
    // The last column needs no gap after it, hence the added spacing: at side 120 a width of 525
    // gives 540 / 135 = 4 columns, 524 gives 3. The minimum of 1 keeps the callers' divisions
    // valid.
    return qMax(1, (width + kSpacing) / (m_side + kSpacing));
}

int PlanTileFlow::heightForWidth(int width) const
{
    if (m_tiles.isEmpty())
        return 0;
    const int columns = columnsFor(width);
    // Rounds up: 5 tiles in 4 columns give (5 + 3) / 4 = 2 rows.
    const int rows = (static_cast<int>(m_tiles.size()) + columns - 1) / columns;
    return rows * m_side + (rows - 1) * kSpacing;
}

QSize PlanTileFlow::sizeHint() const
{
    const int width = 4 * m_side + 3 * kSpacing;
    return { width, heightForWidth(width) };
}

QSize PlanTileFlow::minimumSizeHint() const
{
    return { m_side, m_tiles.isEmpty() ? 0 : m_side };
}

void PlanTileFlow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void PlanTileFlow::place()
{
    const int columns = columnsFor(width());
    for (qsizetype i = 0; i < m_tiles.size(); ++i) {
        const int column = static_cast<int>(i) % columns;
        const int row = static_cast<int>(i) / columns;
        m_tiles.at(i)->move(column * (m_side + kSpacing), row * (m_side + kSpacing));
    }
}

} // namespace kestro
