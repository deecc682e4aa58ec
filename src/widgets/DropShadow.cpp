#include "widgets/DropShadow.h"

#include <QEvent>
#include <QPainter>

namespace kestro {

DropShadow::DropShadow(QWidget* caster, const QColor& colour, qreal blurRadius, int cornerRadius)
    : QWidget(caster->parentWidget())
    , m_caster(caster)
    , m_shadow(colour, blurRadius, cornerRadius)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    caster->installEventFilter(this);
    follow();
    stackUnder(caster);
}

bool DropShadow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_caster) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            follow();
            break;
        case QEvent::ZOrderChange:
            // Just below the caster, above whatever the caster itself is above.
            stackUnder(m_caster);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DropShadow::follow()
{
    if (!m_caster)
        return;
    const int margin = m_shadow.margin();
    // Moved on every frame of the sidebar's width animation: only the place
    // changes there, not the stacking.
    setGeometry(m_caster->geometry().adjusted(-margin, -margin, margin, margin));
    setVisible(!m_caster->isHidden());
}

void DropShadow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int margin = m_shadow.margin();
    m_shadow.paint(painter, rect().adjusted(margin, margin, -margin, -margin));
}

} // namespace kestro
