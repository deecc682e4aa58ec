#pragma once

#include <QAbstractButton>
#include <QByteArray>
#include <QPixmap>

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
    // The picture as painted: the SVG rendered once, not on every paint.
    const QPixmap& iconPicture() const { return m_picture; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Renders the kept SVG at the screen's pixel ratio; false when it is
    // not a valid one.
    bool renderPicture();

    // Outside content: an SVG can take long to draw, so it is drawn into
    // m_picture once and again only for a screen of another pixel ratio.
    QByteArray m_svg;
    QPixmap m_picture;
};

} // namespace kestro
