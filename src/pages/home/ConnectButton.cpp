/*
 * Paints the round connect button and animates it between connection states. setState() takes the
 * look for a state, fades the colour towards it and starts or stops the glow. The two animations
 * only store a value and ask for a repaint; paintEvent() draws from those stored values, glow
 * first and disc over it.
 */
#include "pages/home/ConnectButton.h"

#include "pages/home/ConnectButtonAppearance.h"
#include "pages/home/HomeIcons.h"
#include "widgets/Theme.h"

#include <QEasingCurve>
#include <QPainter>
#include <QPainterPath>

namespace kestro {

namespace {

constexpr int kIconSize = 50;
constexpr int kIconTextGap = 10;

// Fast out, slow in: the Material standard curve.
QEasingCurve fastOutSlowIn()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

ConnectButton::ConnectButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("connectButton"));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The widget is a square of 200, twice kGlowRadius, while the disc is only 150 wide; the rest
    // is room for the glow.
    setFixedSize(sizeHint());

    m_colourFade.setDuration(kColourFadeMs);
    connect(&m_colourFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_colour = value.value<QColor>();
        update();
    });

    // One loop is the ring's travel plus the pause in which it rests.
    m_glow.setStartValue(0.0);
    m_glow.setEndValue(1.0);
    // 2000 + 100 = 2100 ms for one loop; paintGlow() splits the two parts again.
    m_glow.setDuration(kGlowCycleMs + kGlowPauseMs);
    m_glow.setLoopCount(-1);
    connect(&m_glow, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_glowTime = value.toReal();
        update();
    });

    // The first look is set directly, so the button does not fade in from an invalid colour.
    const ConnectButtonAppearance look = appearanceFor(m_state);
    m_colour = look.colour;
    setText(look.text);
    setAccessibleName(look.text);
}

void ConnectButton::setState(ConnectionState state)
{
    const ConnectButtonAppearance look = appearanceFor(state);
    m_state = state;
    setText(look.text);
    setAccessibleName(look.text);

    // Compared with the colour now on screen, not with the target of a running fade. A state that
    // changes halfway through a fade therefore goes on from the mixed colour without a jump.
    if (look.colour != m_colour) {
        // Setting key values re-emits the current value: take the start first.
        const QColor from = m_colour;
        m_colourFade.stop();
        m_colourFade.setStartValue(from);
        m_colourFade.setEndValue(look.colour);
        m_colourFade.start();
    }

    // A glow that already runs is left alone, so going from Connecting to Disconnecting does not
    // throw the rings back to the start.
    if (look.pulsing && !isGlowRunning()) {
        m_glow.start();
    } else if (!look.pulsing && isGlowRunning()) {
        m_glow.stop();
        m_glowTime = 0.0;
    }
    update();
}

void ConnectButton::retranslate()
{
    const ConnectButtonAppearance look = appearanceFor(m_state);
    setText(look.text);
    setAccessibleName(look.text);
}

QSize ConnectButton::sizeHint() const
{
    return { 2 * kGlowRadius, 2 * kGlowRadius };
}

// Only the disc takes clicks, not the glow or the corners. Around the centre (100, 100) the limit
// is 75 * 75 = 5625: the point (160, 140) gives 3600 + 1600 = 5200 and hits, while (100, 180)
// gives 6400 and misses.
bool ConnectButton::hitButton(const QPoint& pos) const
{
    const QPointF offset = QPointF(pos) - QRectF(rect()).center();
    const qreal radius = kDiameter / 2.0;
    return offset.x() * offset.x() + offset.y() * offset.y() <= radius * radius;
}

void ConnectButton::paintGlow(QPainter& painter, const QPointF& centre) const
{
    const qreal inner = kDiameter / 2.0;
    const qreal reach = kGlowRadius - inner;
    // paintEvent() relies on this pen too: it draws the shadow and the disc without setting one,
    // and they would otherwise get an outline.
    painter.setPen(Qt::NoPen);
    if (!isGlowRunning()) {
        // At rest the glow is a faint, still halo.
        QColor halo = m_colour;
        halo.setAlphaF(0.18f);
        painter.setBrush(halo);
        painter.drawEllipse(centre, inner + reach * 0.35, inner + reach * 0.35);
        return;
    }
    // Stretches the loop's time so that the travel ends before the pause. At 0.5 it is 0.5 * 2100
    // / 2000 = 0.525; from about 0.952 on it is held at 1.
    const qreal travel = qMin(1.0, m_glowTime * (kGlowCycleMs + kGlowPauseMs) / kGlowCycleMs);
    static const QEasingCurve curve = fastOutSlowIn();
    const qreal progress = curve.valueForProgress(travel);
    // The outer ring runs the full distance, the inner one half of it.
    for (const qreal share : { 1.0, 0.5 }) {
        // With inner 75 and reach 25 the rings end at radius 100 and 87.5. By then the outer one
        // has faded to nothing and the inner one to 0.225.
        const qreal radius = inner + reach * progress * share;
        QColor ring = m_colour;
        ring.setAlphaF(static_cast<float>(0.45 * (1.0 - progress * share)));
        painter.setBrush(ring);
        painter.drawEllipse(centre, radius, radius);
    }
}

void ConnectButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal radius = kDiameter / 2.0;

    paintGlow(painter, centre);

    // A slight shadow under the disc.
    painter.setBrush(QColor(0, 0, 0, 60));
    painter.drawEllipse(centre + QPointF(0, 3), radius, radius);
    painter.setBrush(m_colour);
    painter.drawEllipse(centre, radius, radius);

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 140), 2));
        painter.drawEllipse(centre, radius - 4, radius - 4);
    }

    const QFont font = customDarkTheme().font(customDarkTheme().body2);
    const QFontMetrics metrics(font);
    const qreal blockHeight = kIconSize + kIconTextGap + metrics.height();
    // Icon, gap and text are centred as one block, so the icon sits above the middle of the disc.
    const qreal top = centre.y() - blockHeight / 2;
    const QPixmap power
        = HomeIcons::pixmap(HomeIcons::Power, kIconSize, Qt::white, devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - kIconSize / 2.0, top), power);

    painter.setPen(Qt::white);
    painter.setFont(font);
    const QRectF textBox(centre.x() - radius, top + kIconSize + kIconTextGap, 2 * radius,
                         metrics.height());
    // Long translations are cut at 130, since the round edge leaves less room than the full 150.
    painter.drawText(textBox, Qt::AlignCenter,
                     metrics.elidedText(text(), Qt::ElideRight, kDiameter - 20));
}

} // namespace kestro
