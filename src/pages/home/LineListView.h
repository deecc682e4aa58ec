#pragma once

#include "pages/home/PullToRefresh.h"

#include <QListView>

namespace kestro {

// The picker's list: a row is chosen by a click or Enter, and dragging the
// list down from its top (even when it is short or empty) is a pull to
// refresh instead of a click.
class LineListView : public QListView
{
    Q_OBJECT
public:
    explicit LineListView(QWidget* parent = nullptr);

    // Makes the chosen line's row the current one, where the keyboard starts;
    // with none chosen, no row is current.
    void showChosenRow();

signals:
    void rowChosen(const QModelIndex& index);
    void pullChanged(double distance);
    void refreshRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    bool atTop() const;

    PullToRefresh m_pull;
};

} // namespace kestro
