#pragma once

#include "sidebar/CollapsibleItem.h"
#include "sidebar/SidebarConfig.h"
#include "sidebar/SidebarGeometry.h"
#include "sidebar/SidebarSelection.h"

#include <QList>
#include <QVariantAnimation>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace kestro {

class CollapsibleContainer;
class CollapsibleItemSelection;
class CollapsibleItemWidget;

// A page area with a navigation panel lying over its left edge. The panel
// shows icons only until the user drags it wider; let go, it settles open or
// closed. Dragging is the only way to open it.
class CollapsibleSidebar : public QWidget
{
    Q_OBJECT
public:
    // Takes `body` as its child; `items` must have exactly one entry selected.
    CollapsibleSidebar(const SidebarConfig& config, QList<CollapsibleItem> items, QWidget* body,
                       QWidget* parent = nullptr);
    ~CollapsibleSidebar() override;

    // New entries (new labels, say) keep the width, the open or closed state
    // and, unless one of them is marked selected, the selection.
    void setItems(QList<CollapsibleItem> items);
    const QList<CollapsibleItem>& items() const { return m_selection.items(); }
    int selectedIndex() const { return m_selection.selectedIndex(); }
    // As a click on the entry's row.
    void pressItem(int index);

    const SidebarGeometry& geometryState() const { return m_geometry; }
    bool isAnimating() const { return m_widthAnimation.state() == QAbstractAnimation::Running; }
    void animateTo(qreal width);

    QWidget* body() const { return m_body; }
    CollapsibleContainer* panel() const { return m_panel; }
    CollapsibleItemSelection* selectionBox() const { return m_selectionBox; }
    CollapsibleItemWidget* itemWidget(int index) const { return m_rows.value(index); }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onDragStarted();
    void onDragMoved(qreal dx);
    void onDragEnded();
    void syncRows();
    void layoutChildren();
    void applyWidth();

    const SidebarConfig m_config;
    SidebarGeometry m_geometry;
    SidebarSelection m_selection;
    QWidget* m_body;
    CollapsibleContainer* m_panel;
    QScrollArea* m_scroll;
    QWidget* m_column;
    QVBoxLayout* m_rowLayout;
    CollapsibleItemSelection* m_selectionBox;
    QList<CollapsibleItemWidget*> m_rows;
    QVariantAnimation m_widthAnimation;
};

} // namespace kestro
