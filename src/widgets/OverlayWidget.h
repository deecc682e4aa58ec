#pragma once

#include <QWidget>

namespace kestro {

// A child that always covers its parent and stays on top of its siblings.
// Base of the busy indicator and the message bar.
class OverlayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OverlayWidget(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace kestro
