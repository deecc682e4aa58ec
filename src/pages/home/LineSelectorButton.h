#pragma once

#include <QAbstractButton>

namespace kestro {

// The chosen line's name between a location pin and a forward arrow; a tap
// asks for the line picker.
class LineSelectorButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kIconSize = 18;
    static constexpr int kPinGap = 15;
    static constexpr int kArrowGap = 10;

    explicit LineSelectorButton(QWidget* parent = nullptr);

    // Sets the shown text and the accessible name with it.
    void setLabel(const QString& text);

    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

} // namespace kestro
