#pragma once

#include "widgets/OverlayWidget.h"

#include <QVariantAnimation>

namespace kestro {

// The app-wide spinner shown while a service call runs. It never blocks
// input, and its animations run only while it is visible or fading.
class BusyIndicator : public OverlayWidget
{
    Q_OBJECT
public:
    static constexpr int kSpinnerSize = 40;
    static constexpr int kFadeMilliseconds = 200;

    explicit BusyIndicator(QWidget* parent);

    void showBusy();
    void hideBusy();
    bool isBusy() const { return m_busy; }
    qreal opacity() const { return m_opacity; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fadeTo(qreal target);

    QVariantAnimation m_fade;
    QVariantAnimation m_spin;
    qreal m_opacity = 0.0;
    int m_angle = 0;
    bool m_busy = false;
};

} // namespace kestro
