#pragma once

#include <QAbstractButton>
#include <QIcon>

namespace kestro {

// One row of the settings list: an outlined box with a leading icon, the
// title and a trailing arrow. The whole box is the click target.
class SettingRow : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kRadius = 10;

    SettingRow(const QIcon& icon, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_arrow;
};

} // namespace kestro
