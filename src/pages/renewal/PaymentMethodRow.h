#pragma once

#include <QAbstractButton>
#include <QByteArray>

class QSvgRenderer;

namespace kestro {

// One payment method in the dialog: its picture at the left (a blank of the
// same size until, or unless, a usable one arrives) and its name.
class PaymentMethodRow : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int kHeight = 52;
    static constexpr int kIconSide = 32;

    PaymentMethodRow(const QString& name, QWidget* parent = nullptr);
    ~PaymentMethodRow() override;

    // Bytes fetched for the picture. Drawn only when they are a valid SVG;
    // anything else leaves the blank.
    void setIconData(const QByteArray& svg);
    bool hasIcon() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer* m_icon = nullptr;
};

} // namespace kestro
