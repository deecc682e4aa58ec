/*
 * Turns a pull distance into the strip's height and an arc. setPull() applies a positive distance
 * at once and animates back to zero otherwise; both ways go through apply(), which keeps m_pull,
 * the height and the repaint in step.
 */
#include "pages/home/PullIndicator.h"

#include "pages/home/PullToRefresh.h"

#include <QPainter>

namespace kestro {

namespace {

constexpr int kSpringBackMs = 200;
constexpr int kArcSize = 22;

} // namespace

PullIndicator::PullIndicator(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(0);
    m_springBack.setDuration(kSpringBackMs);
    m_springBack.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_springBack, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { apply(value.toDouble()); });
}

void PullIndicator::setPull(double distance)
{
    if (distance > 0.0) {
        // A spring-back still running would keep overwriting the new distance.
        m_springBack.stop();
        apply(distance);
        return;
    }
    if (m_pull <= 0.0)
        return;
    const double from = m_pull;
    m_springBack.stop();
    m_springBack.setStartValue(from);
    m_springBack.setEndValue(0.0);
    m_springBack.start();
}

void PullIndicator::apply(double distance)
{
    m_pull = distance;
    // The list moves half as far as the pointer: the feel of an overscroll.
    setFixedHeight(static_cast<int>(distance / 2.0));
    update();
}

void PullIndicator::paintEvent(QPaintEvent*)
{
    // No arc below a height of 11, which is a pull of less than 22.
    if (height() < kArcSize / 2)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double progress = qMin(1.0, m_pull / PullToRefresh::kThreshold);
    const QColor colour = progress >= 1.0 ? QColor(0x25, 0x70, 0xFC) : QColor(255, 255, 255, 160);
    painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
    QRectF arc(0, 0, kArcSize, kArcSize);
    arc.moveCenter(QRectF(rect()).center());
    // Angles are in sixteenths of a degree, clockwise from the top: a pull of 30 gives progress
    // 0.5 and a span of -2880, half a circle.
    painter.drawArc(arc, 90 * 16, -static_cast<int>(progress * 360 * 16));
}

} // namespace kestro
