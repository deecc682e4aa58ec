#pragma once

#include "sidebar/CollapsibleItem.h"
#include "sidebar/LabelPlacement.h"
#include "sidebar/SidebarConfig.h"

#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <optional>

namespace kestro {

// One entry row: the tinted icon and, over it, the label that grows in as
// the panel widens. A click presses the entry; a drag that starts here is
// left to the panel, which receives the mouse events this row ignores.
class CollapsibleItemWidget : public QWidget
{
    Q_OBJECT
public:
    CollapsibleItemWidget(const SidebarConfig& config, QWidget* parent = nullptr);

    void setItem(const CollapsibleItem& item);
    void setLabelPlacement(const LabelPlacement& placement);

    QString label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    bool isUnderlined() const { return m_underlined; }
    LabelPlacement labelPlacement() const { return m_placement; }

signals:
    void pressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void paintIcon(QPainter& painter);
    void paintLabel(QPainter& painter);
    const QPixmap& tintedIcon();

    const SidebarConfig& m_config;
    QString m_label;
    QIcon m_icon;
    QString m_glyph;
    bool m_selected = false;
    bool m_pressable = false;
    bool m_underlined = false;
    LabelPlacement m_placement;
    QPixmap m_tinted;
    std::optional<QPoint> m_pressAt;
};

} // namespace kestro
