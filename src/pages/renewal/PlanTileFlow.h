#pragma once

#include <QWidget>

namespace kestro {

class PlanTile;

// The plan tiles, left to right, wrapping into further rows. Tiles are
// squares of a side the page sets (a fifth of the window's width).
class PlanTileFlow : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSpacing = 15;

    explicit PlanTileFlow(QWidget* parent = nullptr);

    // Replaces the tiles with `count` new ones.
    QList<PlanTile*> resetTiles(int count);
    const QList<PlanTile*>& tiles() const { return m_tiles; }
    void setTileSide(int side);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int columnsFor(int width) const;
    void place();

    QList<PlanTile*> m_tiles;
    int m_side = 120;
};

} // namespace kestro
