#pragma once

#include "widgets/SoftShadow.h"

#include <QPointer>
#include <QWidget>

namespace kestro {

// A soft shadow around another widget, the caster: a sibling just below it
// that follows its place, size and visibility. Clicks go through it to what
// lies under the shadow.
class DropShadow : public QWidget
{
    Q_OBJECT
public:
    DropShadow(QWidget* caster, const QColor& colour, qreal blurRadius, int cornerRadius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> m_caster;
    SoftShadow m_shadow;
};

} // namespace kestro
