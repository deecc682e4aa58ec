#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace kestro {

// The strip that opens above the line list while it is pulled down: its
// height follows the pull, with an arc that closes into a circle once the
// pull is long enough to refresh. On release it springs back shut.
class PullIndicator : public QWidget
{
    Q_OBJECT
public:
    explicit PullIndicator(QWidget* parent = nullptr);

    // The current pull distance; 0 springs the strip shut.
    void setPull(double distance);
    double pull() const { return m_pull; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply(double distance);

    QVariantAnimation m_springBack;
    double m_pull = 0.0;
};

} // namespace kestro
