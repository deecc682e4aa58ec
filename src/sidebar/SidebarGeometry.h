#pragma once

#include "sidebar/LabelPlacement.h"
#include "sidebar/SidebarConfig.h"

#include <optional>

namespace kestro {

// The width state of a collapsible sidebar and what follows from it: drag
// handling, where a released drag settles, and where labels and the
// selection box sit. No widget: the sidebar widget forwards to it.
class SidebarGeometry
{
public:
    explicit SidebarGeometry(const SidebarConfig& config);

    qreal collapsedWidth() const { return m_collapsedWidth; }
    qreal expandedWidth() const { return m_expandedWidth; }
    qreal currentWidth() const { return m_currentWidth; }
    bool isCollapsed() const { return m_collapsed; }

    // The distance between the two widths, and the share of it a drag must
    // cover to open a collapsed panel (a quarter) or to keep an open one
    // open (three quarters).
    qreal range() const { return m_expandedWidth - m_collapsedWidth; }
    qreal openThreshold() const { return range() / 4; }
    qreal keepOpenThreshold() const { return range() * 3 / 4; }

    // 0 when collapsed, 1 when expanded.
    qreal fraction() const;
    qreal offsetX() const { return m_maxOffsetX * fraction(); }
    LabelPlacement labelPlacement() const;

    // Height of one entry row; the selection box of entry i sits i rows down.
    qreal rowHeight() const { return m_rowHeight; }
    qreal selectionOffsetY(int index) const { return m_rowHeight * index; }
    // The page area keeps clear of the collapsed panel and its margin, so
    // an opening panel covers the page instead of pushing it aside.
    qreal bodyInset() const { return m_collapsedWidth + 2 * m_outerMargin; }

    // Moves the edge by dx, held within the two widths. Answers whether the
    // width changed.
    bool dragUpdate(qreal dx);
    // The width to animate to when the drag is let go; none when the panel
    // already rests at one of the two widths.
    std::optional<qreal> dragEnd();

    // Animation ticks; the width is held within the two widths in case a
    // curve overshoots.
    void setAnimatedWidth(qreal width);
    void finishAnimation();

private:
    qreal m_collapsedWidth;
    qreal m_expandedWidth;
    qreal m_maxOffsetX;
    qreal m_rowHeight;
    qreal m_outerMargin;
    qreal m_currentWidth;
    bool m_collapsed;
};

} // namespace kestro
