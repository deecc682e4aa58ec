#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QVariantAnimation>
#include <QWidget>

namespace kestro {

// The highlight box under the selected entry. It covers its parent (the
// column of rows) and draws one row-high box that slides to a new row.
class CollapsibleItemSelection : public QWidget
{
    Q_OBJECT
public:
    CollapsibleItemSelection(qreal rowHeight, const QColor& colour, int durationMs,
                             const QEasingCurve& curve, QWidget* parent);

    // Slides the box to offsetY. A new target during a slide starts from the
    // previous target rather than from where the box is drawn at the moment.
    void setOffsetY(qreal offsetY);

    qreal offsetY() const { return m_offsetY; }
    qreal targetOffsetY() const { return m_targetOffsetY; }
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qreal m_rowHeight;
    QColor m_colour;
    QVariantAnimation m_animation;
    qreal m_offsetY = 0;
    qreal m_targetOffsetY = 0;
};

} // namespace kestro
