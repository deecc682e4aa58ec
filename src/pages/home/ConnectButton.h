#pragma once

#include "connection/controller/ConnectionState.h"

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

namespace kestro {

// The big round connect button: its colour and text follow the connection
// state, and a glow of two rings pulses around it while a connection is being
// made or ended. Taps are forwarded as clicked(); what a tap means in each
// state is decided elsewhere.
class ConnectButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kDiameter = 150;
    static constexpr int kGlowRadius = 100;
    static constexpr int kGlowCycleMs = 2000;
    static constexpr int kGlowPauseMs = 100;
    static constexpr int kColourFadeMs = 200;

    explicit ConnectButton(QWidget* parent = nullptr);

    void setState(ConnectionState state);
    ConnectionState state() const { return m_state; }
    QColor colour() const { return m_colour; }
    bool isGlowRunning() const { return m_glow.state() == QAbstractAnimation::Running; }

    // Re-reads the state's text after a change of the interface language.
    void retranslate();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void paintGlow(QPainter& painter, const QPointF& centre) const;

    ConnectionState m_state = ConnectionState::Disconnected;
    QColor m_colour;
    // Children, so that anyone can see what runs.
    QVariantAnimation m_colourFade { this };
    QVariantAnimation m_glow { this };
    qreal m_glowTime = 0.0;
};

} // namespace kestro
