#include "widgets/MessageBar.h"

#include "widgets/AlertAccessible.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>

namespace kestro {

MessageBar::MessageBar(QWidget* parent)
    : OverlayWidget(parent)
    , m_bar(new QWidget(this))
    , m_label(new QLabel(m_bar))
{
    m_bar->setObjectName(QStringLiteral("messageBar"));
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(QStringLiteral(
        "#messageBar { background: #323232; border-radius: 4px; } QLabel { color: white; }"));
    m_label->setWordWrap(true);
    // Messages are plain: some carry outside text (a program's name), which
    // must not turn into markup that loads what it names.
    m_label->setTextFormat(Qt::PlainText);
    // The bar is the alert a screen reader announces; its name and
    // description are the message itself (set for each one shown).
    AlertAccessible::mark(m_bar);
    auto* layout = new QHBoxLayout(m_bar);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addWidget(m_label);

    auto* effect = new QGraphicsOpacityEffect(m_bar);
    effect->setOpacity(0.0);
    m_bar->setGraphicsEffect(effect);
    m_fade.setDuration(kFadeMilliseconds);
    connect(&m_fade, &QVariantAnimation::valueChanged, this,
            [effect](const QVariant& value) { effect->setOpacity(value.toReal()); });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        if (m_fade.endValue().toReal() == 0.0) {
            m_showing = false;
            showNext();
        }
    });

    m_dwell.setSingleShot(true);
    m_dwell.setInterval(kShowMilliseconds);
    connect(&m_dwell, &QTimer::timeout, this, [this] {
        m_fade.setStartValue(1.0);
        m_fade.setEndValue(0.0);
        m_fade.start();
    });
    hide();
}

void MessageBar::showMessage(const QString& text)
{
    m_queue.enqueue(text);
    if (!m_showing)
        showNext();
}

void MessageBar::clear()
{
    m_queue.clear();
    m_dwell.stop();
    m_fade.stop();
    m_showing = false;
    hide();
}

QString MessageBar::currentText() const
{
    return m_showing ? m_label->text() : QString();
}

void MessageBar::showNext()
{
    if (m_queue.isEmpty()) {
        hide();
        return;
    }
    m_showing = true;
    const QString text = m_queue.dequeue();
    m_label->setText(text);
    m_bar->setAccessibleName(text);
    m_bar->setAccessibleDescription(text);
    show();
    raise();
    layoutBar();
    // Also for a message that follows another with the bar still up: no
    // show event then, and the text alone changed.
    AlertAccessible::announce(m_bar);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    m_fade.start();
    m_dwell.start();
}

void MessageBar::resizeEvent(QResizeEvent* event)
{
    OverlayWidget::resizeEvent(event);
    layoutBar();
}

void MessageBar::setLeftInset(int inset)
{
    if (inset == m_leftInset)
        return;
    m_leftInset = inset;
    layoutBar();
}

QRect MessageBar::barGeometry() const
{
    return m_bar->geometry();
}

void MessageBar::layoutBar()
{
    const int margin = 16;
    const int inset = qBound(0, m_leftInset, width());
    const int room = width() - inset;
    const int barWidth = qMin(room - 2 * margin, 640);
    m_bar->setFixedWidth(qMax(barWidth, 0));
    m_bar->adjustSize();
    m_bar->move(inset + (room - m_bar->width()) / 2, height() - m_bar->height() - margin);
}

} // namespace kestro
