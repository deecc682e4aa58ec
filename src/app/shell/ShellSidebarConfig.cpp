#include "app/shell/ShellSidebarConfig.h"

#include "widgets/Theme.h"

namespace kestro {

namespace {

// Starts almost linearly fast and spends most of its time settling, without
// passing the target: the label opacity follows the width.
QEasingCurve fastThenSlowSettle()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.18, 1.0), QPointF(0.04, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

SidebarConfig shellSidebarConfig()
{
    SidebarConfig config;
    config.collapsedWidth = 80;
    config.expandedWidth = 270;
    config.iconSize = 40;
    config.innerMargin = 10;
    config.itemMargin = 10;
    config.cornerRadius = 15;
    config.outerMargin = 4;
    config.initiallyCollapsed = true;
    config.animationMilliseconds = 500;
    config.curve = fastThenSlowSettle();
    config.background = QColor(0x00, 0x00, 0x00);
    config.selectionBox = QColor(0x2F, 0x40, 0x47);
    config.selectedIcon = QColor(0x4A, 0xC6, 0xEA);
    config.selectedLabel = QColor(0x76, 0xFF, 0x03); // lime accent
    config.unselectedIcon = QColor(0x6A, 0x78, 0x86);
    config.unselectedLabel = QColor(0xC0, 0xC7, 0xD0);
    config.labelFont = customDarkTheme().font(15);
    config.shadowColor = QColor(0x3F, 0x51, 0xB5); // indigo
    config.shadowBlurRadius = 5;
    config.itemCursor = Qt::PointingHandCursor;
    return config;
}

} // namespace kestro
