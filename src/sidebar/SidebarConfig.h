#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>

namespace kestro {

// Sizes, colours and timing of a collapsible sidebar; the window that owns
// the sidebar fills it in. Lengths are logical pixels.
struct SidebarConfig
{
    qreal collapsedWidth = 80;
    qreal expandedWidth = 270;
    int iconSize = 40;
    int innerMargin = 10;
    int itemMargin = 10;
    int cornerRadius = 15;
    int outerMargin = 4;
    bool initiallyCollapsed = true;

    int animationMilliseconds = 500;
    // Must not overshoot: the label opacity follows the width.
    QEasingCurve curve = QEasingCurve::OutCubic;

    QColor background = Qt::black;
    QColor selectionBox = Qt::darkGray;
    QColor selectedIcon = Qt::white;
    QColor selectedLabel = Qt::white;
    QColor unselectedIcon = Qt::gray;
    QColor unselectedLabel = Qt::lightGray;
    QFont labelFont;
    QColor shadowColor = Qt::black;
    qreal shadowBlurRadius = 5;
    Qt::CursorShape itemCursor = Qt::PointingHandCursor;
};

} // namespace kestro
