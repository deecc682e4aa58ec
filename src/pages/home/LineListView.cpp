/*
 * Adds a pull gesture to a list view and reports the chosen row. Press, move and release feed one
 * pull tracker; while it reports a pull, moves and the left button's release are kept from
 * QListView, and otherwise they pass through. Qt's own selection is off: the model's selected role
 * says which line is chosen, and the current index only marks where the keyboard is.
 */
#include "pages/home/LineListView.h"

#include "connection/lines/LineListModel.h"

#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace kestro {

LineListView::LineListView(QWidget* parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("lineList"));
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(this, &QAbstractItemView::clicked, this, &LineListView::rowChosen);
}

bool LineListView::atTop() const
{
    const QScrollBar* bar = verticalScrollBar();
    // A list too short to scroll has equal minimum and maximum, so it counts as being at the top.
    return bar->value() <= bar->minimum();
}

void LineListView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pull.press(event->position().y(), atTop());
    // QListView gets the press as well, because it may still turn out to be a click.
    QListView::mousePressEvent(event);
}

void LineListView::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton) {
        const double distance = m_pull.move(event->position().y());
        if (m_pull.isPulling()) {
            emit pullChanged(distance);
            event->accept();
            return;
        }
    }
    QListView::mouseMoveEvent(event);
}

void LineListView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_pull.isPulling()) {
        // A pull is never a click on the row it ends over.
        const bool refresh = m_pull.release();
        emit pullChanged(0.0);
        if (refresh)
            emit refreshRequested();
        // QListView saw the press but not this release, so a drag state it may have entered during
        // the early moves is reset by hand.
        setState(NoState);
        event->accept();
        return;
    }
    // A press that never became a pull ends here without a refresh, and QListView then decides
    // whether it was a click.
    m_pull.release();
    QListView::mouseReleaseEvent(event);
}

void LineListView::showChosenRow()
{
    QModelIndex chosen;
    for (int row = 0; model() && row < model()->rowCount(); ++row) {
        const QModelIndex index = model()->index(row, 0);
        if (index.data(LineListModel::SelectedRole).toBool()) {
            chosen = index;
            break;
        }
    }
    if (chosen.isValid()) {
        setCurrentIndex(chosen);
        scrollTo(chosen);
    } else if (selectionModel()) {
        // The selection model is null until a model has been set.
        selectionModel()->clearCurrentIndex();
    }
}

void LineListView::focusInEvent(QFocusEvent* event)
{
    // Qt makes the first row current when a list without one takes the focus,
    // and the row then looks chosen. Arrow keys still start at the top.
    const bool hadCurrent = currentIndex().isValid();
    QListView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->clearCurrentIndex();
}

void LineListView::keyPressEvent(QKeyEvent* event)
{
    // Without a current row there is nothing to choose, so Enter falls through to QListView.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && currentIndex().isValid()) {
        emit rowChosen(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace kestro
