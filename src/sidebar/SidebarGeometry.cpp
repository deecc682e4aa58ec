/*
 * Holds a panel's width between two limits and derives the label placement and the settling target
 * from it. Drag steps and animation ticks write the same width, while the collapsed flag changes
 * only once the panel rests at a limit or an animation finishes, so a drag is judged by the last
 * settled state.
 */
#include "sidebar/SidebarGeometry.h"

#include <QtGlobal>

#include <algorithm>

namespace kestro {

// An expanded width below the collapsed one is raised to it, which keeps range() from going
// negative and the clamp bounds in order.
SidebarGeometry::SidebarGeometry(const SidebarConfig& config)
    : m_collapsedWidth(config.collapsedWidth)
    , m_expandedWidth(std::max(config.expandedWidth, config.collapsedWidth))
    , m_maxOffsetX(2 * config.itemMargin + config.iconSize)
    , m_rowHeight(2 * config.itemMargin + config.iconSize)
    , m_outerMargin(config.outerMargin)
    , m_currentWidth(config.initiallyCollapsed ? m_collapsedWidth : m_expandedWidth)
    , m_collapsed(config.initiallyCollapsed)
{
}

qreal SidebarGeometry::fraction() const
{
    // Equal widths would otherwise divide by zero.
    if (range() <= 0)
        return 0;
    return std::clamp((m_currentWidth - m_collapsedWidth) / range(), 0.0, 1.0);
}

LabelPlacement SidebarGeometry::labelPlacement() const
{
    const qreal f = fraction();
    return { f, f, offsetX() };
}

bool SidebarGeometry::dragUpdate(qreal dx)
{
    if (dx == 0)
        return false;
    const qreal before = m_currentWidth;
    m_currentWidth = std::clamp(m_currentWidth + dx, m_collapsedWidth, m_expandedWidth);
    // qFuzzyCompare() is relative and fails near zero, hence the added 1.
    return !qFuzzyCompare(before + 1, m_currentWidth + 1);
}

std::optional<qreal> SidebarGeometry::dragEnd()
{
    if (m_currentWidth >= m_expandedWidth) {
        m_collapsed = false;
        return std::nullopt;
    }
    if (m_currentWidth <= m_collapsedWidth) {
        m_collapsed = true;
        return std::nullopt;
    }
    // The speed of the drag is deliberately ignored: only where it ended counts.
    const qreal threshold = m_collapsed ? openThreshold() : keepOpenThreshold();
    // With widths 80 and 270 a collapsed panel opens above 127.5, and an open one stays open above
    // 222.5.
    return m_currentWidth - m_collapsedWidth > threshold ? m_expandedWidth : m_collapsedWidth;
}

void SidebarGeometry::setAnimatedWidth(qreal width)
{
    m_currentWidth = std::clamp(width, m_collapsedWidth, m_expandedWidth);
}

void SidebarGeometry::finishAnimation()
{
    m_collapsed = m_currentWidth <= m_collapsedWidth;
}

} // namespace kestro
