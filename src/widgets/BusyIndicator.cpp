/*
 * Paints a turning ring on a dark box, driven by two animations: one sets the opacity, the other
 * the angle, and each step asks for a repaint. showBusy() and hideBusy() flip m_busy and start a
 * fade; the widget is hidden only when a fade ends with m_busy false. Calls are not counted, so
 * one hideBusy() ends several showBusy().
 */
#include "widgets/BusyIndicator.h"

#include <QPainter>
#include <QPainterPath>

namespace kestro {

BusyIndicator::BusyIndicator(QWidget* parent)
    : OverlayWidget(parent)
{
    m_fade.setDuration(kFadeMilliseconds);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toReal();
        update();
    });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        // The end of a fade-in arrives here too and must leave the spinner running.
        if (!m_busy) {
            m_spin.stop();
            hide();
        }
    });
    m_spin.setStartValue(0);
    m_spin.setEndValue(360);
    m_spin.setDuration(900);
    m_spin.setLoopCount(-1);
    connect(&m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_angle = value.toInt();
        update();
    });
    hide();
}

void BusyIndicator::showBusy()
{
    if (m_busy)
        return;
    m_busy = true;
    show();
    raise();
    if (m_spin.state() != QAbstractAnimation::Running)
        m_spin.start();
    fadeTo(1.0);
}

void BusyIndicator::hideBusy()
{
    if (!m_busy)
        return;
    m_busy = false;
    fadeTo(0.0);
}

void BusyIndicator::fadeTo(qreal target)
{
    // Changing the key values of a stopped animation re-emits its value, which
    // would move m_opacity: take the starting point first.
    const qreal from = m_opacity;
    m_fade.stop();
    // The time shrinks with the distance left: going from 0.25 to 1.0 takes 200 * 0.75 = 150 ms.
    // With no distance it is still 1 ms.
    m_fade.setDuration(qMax(1, static_cast<int>(kFadeMilliseconds * qAbs(target - from))));
    m_fade.setStartValue(from);
    m_fade.setEndValue(target);
    m_fade.start();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    if (m_opacity <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);

    const int boxSize = kSpinnerSize + 40;
    const QRectF box((width() - boxSize) / 2.0, (height() - boxSize) / 2.0, boxSize, boxSize);
    QPainterPath path;
    path.addRoundedRect(box, 5, 5);
    painter.fillPath(path, QColor(0, 0, 0, 200));

    const QRectF ring
        = QRectF(0, 0, kSpinnerSize, kSpinnerSize)
              .translated(box.center() - QPointF(kSpinnerSize / 2.0, kSpinnerSize / 2.0));
    QPen pen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock, so the
    // negated start turns the ring clockwise. The inset of 2 is half the pen width and keeps the
    // stroke inside the square.
    painter.drawArc(ring.adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}

} // namespace kestro
