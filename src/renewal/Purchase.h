#pragma once

#include "http/model/response/PaymentMethod.h"
#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

namespace kestro {

class RenewalService;
class ScreenContext;

// Buying a plan without the window: the payment methods offered, then the
// order whose payment page the browser opens. Payment happens there; the
// client neither waits for it nor checks it.
class Purchase : public QObject
{
    Q_OBJECT
public:
    struct Methods
    {
        enum class Outcome {
            SignedOut, // told to sign in first; the service was not asked
            Failed, // no answer: no dialog
            Ready, // the dialog opens, even with no method in it
        };
        Outcome outcome = Outcome::Failed;
        QList<PaymentMethod> list {};
    };

    Purchase(RenewalService& service, ScreenContext* context, PreferencesSource preferences = {},
             QObject* parent = nullptr);
    ~Purchase() override;

    // Orders sent whose answer has not come yet.
    int ordersOut() const { return m_ordersOut; }

    // The methods for the dialog, fetched afresh behind the busy indicator
    // and stored before they are shown. An answer with another code gives an
    // empty list.
    QCoro::Task<Methods> loadMethods();
    // Orders `pid` paid by `pm`. The payment page's address when the service
    // took the order and named an http or https page; nothing otherwise (the
    // user has been told, or the session ended while the order was out).
    // The answer belongs to whoever owns this purchase, not to the dialog
    // the method was chosen in: that one may be long closed by then.
    QCoro::Task<std::optional<QUrl>> placeOrder(qint64 pid, QString pm);

    // Only a web page may leave the client: an order naming a file, a
    // script or a custom scheme would hand it to whatever the desktop
    // registered for it.
    static bool isPaymentPage(const QUrl& url);

private:
    // Whether the session period a call began in is still the one signed in.
    // A sign-out (or another sign-in) ends every purchase under way: methods
    // that come back later are neither stored nor shown, and a late order
    // opens no payment page for an account that has left.
    static QCoro::Task<bool> sessionLasted(quint64 period);

    RenewalService& m_service;
    QPointer<ScreenContext> m_context;
    PreferencesSource m_preferences;
    int m_ordersOut = 0;
};

} // namespace kestro
