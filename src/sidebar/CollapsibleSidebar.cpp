/*
 * Lays a panel of entries over the left edge of a page and keeps the widgets in step with two
 * models. Drag steps go to SidebarGeometry, which holds the width, and applyWidth() copies the
 * result to the panel and the row labels; after a release m_widthAnimation feeds widths into the
 * same geometry until the panel rests. A row's press goes to SidebarSelection instead, after which
 * the rows are synced and the highlight box slides.
 */
#include "sidebar/CollapsibleSidebar.h"

#include "l10n/S.h"
#include "sidebar/CollapsibleContainer.h"
#include "sidebar/CollapsibleItemSelection.h"
#include "sidebar/CollapsibleItemWidget.h"
#include "widgets/DropShadow.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro {

CollapsibleSidebar::CollapsibleSidebar(const SidebarConfig& config, QList<CollapsibleItem> items,
                                       QWidget* body, QWidget* parent)
    : QWidget(parent)
    , m_config(config)
    , m_geometry(m_config)
    , m_body(body)
    , m_panel(new CollapsibleContainer(m_config.cornerRadius, m_config.background, this))
    , m_scroll(new QScrollArea(m_panel))
    , m_column(new QWidget)
    , m_rowLayout(new QVBoxLayout(m_column))
    , m_selectionBox(nullptr)
{
    // The panel was already created in the initialiser list, so the newly parented body would lie
    // on top of it without lower().
    m_body->setParent(this);
    m_body->lower();
    new DropShadow(m_panel, m_config.shadowColor, m_config.shadowBlurRadius, m_config.cornerRadius);
    m_panel->setAccessibleName(S::current().Navigation());

    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->setContentsMargins(m_config.innerMargin, m_config.innerMargin,
                                    m_config.innerMargin, m_config.innerMargin);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(m_scroll, 1);
    // Room at the foot of the panel, where a toggle would sit.
    panelLayout->addSpacing(5 + m_config.iconSize);

    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar would not fit the icon-only strip; the wheel still scrolls.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    // The stretch stays last, since rows are inserted in front of it; it takes up the spare height
    // and packs them at the top.
    m_rowLayout->addStretch(1);
    m_scroll->setWidget(m_column);
    // After setWidget(), which turns the fill on: the panel's colour shows through.
    m_column->setAutoFillBackground(false);

    // Has to exist before setItems() below, which moves it. As a child of the column it scrolls
    // with the rows, and its offsets count from the top of the first one.
    m_selectionBox
        = new CollapsibleItemSelection(m_geometry.rowHeight(), m_config.selectionBox,
                                       m_config.animationMilliseconds, m_config.curve, m_column);

    m_widthAnimation.setDuration(m_config.animationMilliseconds);
    m_widthAnimation.setEasingCurve(m_config.curve);
    connect(&m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) {
                m_geometry.setAnimatedWidth(value.toReal());
                applyWidth();
            });
    // The last valueChanged comes before finished(), so the collapsed flag is read off the final
    // width.
    connect(&m_widthAnimation, &QVariantAnimation::finished, this,
            [this] { m_geometry.finishAnimation(); });

    connect(m_panel, &CollapsibleContainer::dragStarted, this, &CollapsibleSidebar::onDragStarted);
    connect(m_panel, &CollapsibleContainer::dragMoved, this, &CollapsibleSidebar::onDragMoved);
    connect(m_panel, &CollapsibleContainer::dragEnded, this, &CollapsibleSidebar::onDragEnded);

    setItems(std::move(items));
    layoutChildren();
}

CollapsibleSidebar::~CollapsibleSidebar() = default;

void CollapsibleSidebar::setItems(QList<CollapsibleItem> items)
{
    m_selection.setItems(std::move(items));
    syncRows();
    // With rows 60 high, selecting entry 2 sends the box to 120.
    m_selectionBox->setOffsetY(m_geometry.selectionOffsetY(m_selection.selectedIndex()));
}

void CollapsibleSidebar::pressItem(int index)
{
    // The selection moves before the action runs, so an action that rebuilds
    // the entries sees the new selection.
    if (!m_selection.press(index))
        return;
    // Rows and box are read afresh from the selection after the press, so they come out right even
    // if the action replaced the entries.
    syncRows();
    m_selectionBox->setOffsetY(m_geometry.selectionOffsetY(m_selection.selectedIndex()));
}

void CollapsibleSidebar::syncRows()
{
    const QList<CollapsibleItem>& items = m_selection.items();
    // Rows are reused: a rebuild may come from inside a row's own click.
    while (m_rows.size() > items.size())
        m_rows.takeLast()->deleteLater();
    while (m_rows.size() < items.size()) {
        auto* row = new CollapsibleItemWidget(m_config, m_column);
        // The index is fixed in the connection. That holds because rows are added and removed only
        // at the end, so a row keeps its position for life.
        const int index = static_cast<int>(m_rows.size());
        connect(row, &CollapsibleItemWidget::pressed, this, [this, index] { pressItem(index); });
        m_rowLayout->insertWidget(index, row);
        m_rows.append(row);
    }
    // A new row starts with a hidden label. Without the current placement, rows added to an open
    // panel would show no text until the width next changed.
    const LabelPlacement placement = m_geometry.labelPlacement();
    for (int i = 0; i < items.size(); ++i) {
        m_rows[i]->setItem(items.at(i));
        m_rows[i]->setLabelPlacement(placement);
    }
}

void CollapsibleSidebar::animateTo(qreal width)
{
    m_widthAnimation.stop();
    // Starting from the width shown now lets a settle begin anywhere, even in the middle of
    // another one, without a jump.
    m_widthAnimation.setStartValue(m_geometry.currentWidth());
    m_widthAnimation.setEndValue(width);
    m_widthAnimation.start();
}

void CollapsibleSidebar::onDragStarted()
{
    // The hand takes over from a running settle. The settle did not finish,
    // so the collapsed flag keeps the value the drag's threshold depends on.
    m_widthAnimation.stop();
}

void CollapsibleSidebar::onDragMoved(qreal dx)
{
    // Pulling on past either limit leaves the width as it is, and then there is nothing to lay
    // out.
    if (m_geometry.dragUpdate(dx))
        applyWidth();
}

void CollapsibleSidebar::onDragEnded()
{
    // No target means the drag ended at one of the two widths, and the geometry has already set
    // the collapsed flag to match.
    if (const std::optional<qreal> target = m_geometry.dragEnd())
        animateTo(*target);
}

void CollapsibleSidebar::changeEvent(QEvent* event)
{
    // Only the panel's own name is renewed here; the labels belong to the entries and change when
    // setItems() brings new ones.
    if (event->type() == QEvent::LanguageChange)
        m_panel->setAccessibleName(S::current().Navigation());
    QWidget::changeEvent(event);
}

void CollapsibleSidebar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void CollapsibleSidebar::layoutChildren()
{
    // By default 80 + 2 * 4 = 88, whatever the panel's present width, so the body is laid out
    // again on a resize but not during a drag. A window narrower than the inset gives the body
    // width 0 instead of a negative one.
    const int inset = qRound(m_geometry.bodyInset());
    m_body->setGeometry(inset, 0, std::max(0, width() - inset), height());
    applyWidth();
}

void CollapsibleSidebar::applyWidth()
{
    const int margin = m_config.outerMargin;
    // Rounded for the widget only; the geometry keeps the fractional width, so small drag steps
    // add up without loss.
    m_panel->setGeometry(margin, margin, qRound(m_geometry.currentWidth()),
                         std::max(0, height() - 2 * margin));
    const LabelPlacement placement = m_geometry.labelPlacement();
    for (CollapsibleItemWidget* row : std::as_const(m_rows))
        row->setLabelPlacement(placement);
}

} // namespace kestro
