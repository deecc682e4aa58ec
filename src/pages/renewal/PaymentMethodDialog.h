#pragma once

#include "http/model/response/PaymentMethod.h"

#include <QDialog>
#include <QPointer>

class QNetworkAccessManager;
class QPushButton;

namespace kestro {

class PaymentMethodRow;

// "Select payment method": one row per method the service offered, then
// "Cancel". Stands over the window: a press anywhere on the window closes
// it without reaching what is under the press, as does Escape. Its own window,
// so the window's message bar and busy indicator stay in sight while an
// order is placed.
class PaymentMethodDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 380;
    // The list takes at most this share of the window's height, then scrolls.
    static constexpr double kMaxListShare = 0.4;

    // Icons are fetched through `iconNetwork` when given.
    PaymentMethodDialog(const QList<PaymentMethod>& methods, QWidget* window,
                        QNetworkAccessManager* iconNetwork = nullptr);

    const QList<PaymentMethodRow*>& rows() const { return m_rows; }
    QPushButton& cancelButton() const { return *m_cancel; }

    // A method's name as the user reads it: the catalogue's, else as sent.
    static QString methodName(const PaymentMethod& method);

signals:
    // The row of the method with this `pm` was clicked; the dialog stays
    // open until the order is placed.
    void methodChosen(const QString& pm);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QPointer<QWidget> m_window;
    QList<PaymentMethodRow*> m_rows;
    QPushButton* m_cancel = nullptr;
};

} // namespace kestro
