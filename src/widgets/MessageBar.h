#pragma once

#include "widgets/OverlayWidget.h"

#include <QQueue>
#include <QTimer>
#include <QVariantAnimation>

class QLabel;

namespace kestro {

// One line of text at the bottom of the window. Messages queue: each stays
// for its turn, so a burst of failures is read one after another, not lost.
class MessageBar : public OverlayWidget
{
    Q_OBJECT
public:
    static constexpr int kShowMilliseconds = 4000;
    static constexpr int kFadeMilliseconds = 200;

    explicit MessageBar(QWidget* parent);

    void showMessage(const QString& text);
    QString currentText() const;
    // Drops the message shown and those waiting: for staging one screen
    // after another (the screenshot tool), where old messages would linger.
    void clear();
    qsizetype pendingCount() const { return m_queue.size(); }
    // Room kept free at the left edge (a navigation panel there); the bar is
    // centred in the rest.
    void setLeftInset(int inset);
    QRect barGeometry() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showNext();
    void layoutBar();

    QWidget* m_bar;
    QLabel* m_label;
    QQueue<QString> m_queue;
    QTimer m_dwell;
    QVariantAnimation m_fade;
    bool m_showing = false;
    int m_leftInset = 0;
};

} // namespace kestro
