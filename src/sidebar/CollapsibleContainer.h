#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

namespace kestro {

// The panel's rounded box (its shadow is a DropShadow beside it). It also
// receives the panel's horizontal drags (including those its rows pass on)
// and reports them.
class CollapsibleContainer : public QWidget
{
    Q_OBJECT
public:
    CollapsibleContainer(int cornerRadius, const QColor& colour, QWidget* parent = nullptr);

    bool isDragging() const { return m_lastX.has_value(); }

signals:
    void dragStarted();
    void dragMoved(qreal dx);
    void dragEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_cornerRadius;
    QColor m_colour;
    std::optional<qreal> m_lastX;
    bool m_moved = false;
};

} // namespace kestro
