#pragma once

#include <QAbstractButton>

namespace kestro {

// One plan: a square with the price over the term, drawn chosen or not.
// A checkable button, so assistive technology reads both the plan and
// whether it is the chosen one; the page sets the mark, a click only asks.
class PlanTile : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PlanTile(QWidget* parent = nullptr);

    void setLines(const QString& price, const QString& term);
    void setChosen(bool chosen);
    void setSide(int side);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;

private:
    QString m_price;
    QString m_term;
    int m_side = 120;
};

} // namespace kestro
