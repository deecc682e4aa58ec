#pragma once

#include <QAbstractButton>
#include <QIcon>

namespace kestro {

// One line of the About page: its label at the left, an arrow at the right
// and a divider under it. The whole line is one button, so a click on the
// label, the arrow or the space between does the same, and a screen reader
// meets one control per line.
class AboutRow : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHeight = 52;

    explicit AboutRow(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_arrow;
};

} // namespace kestro
