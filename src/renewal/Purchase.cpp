/*
 * Runs the two steps of a purchase as coroutines: fetching and caching the payment methods, then
 * sending an order and checking the address it answers with. Each notes the session period at its
 * start and compares it after the service has answered, so an answer from an ended session is
 * dropped. This object and the screen context can both disappear during a wait, hence the guarded
 * pointers taken before the first one.
 */
#include "renewal/Purchase.h"

#include "http/model/CacheEncoding.h"
#include "http/model/WireFormatError.h"
#include "l10n/S.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "renewal/RenewalService.h"
#include "session/Session.h"
#include "session/Utils.h"
#include "shared/BusyScope.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <exception>

namespace kestro {

Purchase::Purchase(RenewalService& service, ScreenContext* context, PreferencesSource preferences,
                   QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_context(context)
    , m_preferences(std::move(preferences))
{
}

Purchase::~Purchase()
{
    // Only the end of the window ends a purchase; the order stays with the
    // service, which the user can pay from its web pages.
    if (m_ordersOut > 0)
        debugLog(
            lcUi(),
            QStringLiteral("the client ends with an order out; its payment page is not opened"));
}

QCoro::Task<bool> Purchase::sessionLasted(quint64 period)
{
    Session& session = Session::instance();
    // The period is compared after the wait, so a sign-out or sign-in that happens during the
    // check itself is noticed too.
    co_return co_await session.checkSignedIn() && session.isCurrent(period);
}

QCoro::Task<Purchase::Methods> Purchase::loadMethods()
{
    QPointer<Purchase> self(this);
    const QPointer<ScreenContext> context = m_context;
    // Taken before the first wait; read any later, it could already belong to the next session.
    const quint64 period = Session::instance().period();
    if (!co_await Utils::islogin()) {
        if (context)
            context->showMessage(S::current().please_login_first());
        co_return Methods { .outcome = Methods::Outcome::SignedOut };
    }
    if (!self)
        co_return Methods {};

    // From here a return of `methods` opens the dialog, while a default-made Methods means Failed
    // and opens none.
    Methods methods { .outcome = Methods::Outcome::Ready };
    BusyScope busy(context.data());
    ResultPaymentMethod answer;
    try {
        answer = co_await m_service.paymentMethod();
    } catch (const std::exception& error) {
        debugLog(lcUi(), QStringLiteral("payment methods: ") + QString::fromUtf8(error.what()));
        co_return Methods {};
    }
    // The short circuit matters: a destroyed purchase ends here without a session check.
    if (!self || !co_await sessionLasted(period)) {
        debugLog(lcUi(), QStringLiteral("payment methods came after the session ended: dropped"));
        co_return Methods {};
    }
    if (answer.code != 200 || !answer.entities)
        co_return methods;
    const QByteArray text = writeList(*answer.entities);
    // The session check was another wait, so the purchase may be gone by now; the store is then
    // opened with a default source and the answer is still cached.
    const PreferencesSource preferences = self ? self->m_preferences : PreferencesSource {};
    PreferencesStore* store = co_await openPreferences(preferences);
    co_await store->set(Settings::paymentMethods, QString::fromUtf8(text));
    try {
        // Shown as stored, so the dialog and the cache never disagree.
        methods.list = readList<PaymentMethod>(text);
    } catch (const WireFormatError& error) {
        // The list stays empty and the outcome stays Ready, so the dialog opens with no method in
        // it.
        debugLog(lcUi(),
                 QStringLiteral("payment methods unreadable: ") + QString::fromUtf8(error.what()));
    }
    co_return methods;
}

QCoro::Task<std::optional<QUrl>> Purchase::placeOrder(qint64 pid, QString pm)
{
    const QPointer<Purchase> self(this);
    const QPointer<ScreenContext> context = m_context;
    const quint64 period = Session::instance().period();
    BusyScope busy(context.data());
    ResultOrder answer;
    // Counted before the request goes out, so the destructor can tell that an order is pending;
    // both ways out of the wait take it back if the purchase still exists.
    ++m_ordersOut;
    try {
        const RequestOrderBean body { .pid = pid, .tradeNo = std::nullopt, .pm = pm };
        answer = co_await m_service.order(body);
    } catch (const std::exception& error) {
        if (self)
            --self->m_ordersOut;
        debugLog(lcUi(), QStringLiteral("order: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt; // the destructor said so
    --self->m_ordersOut;
    // The answer is in, so the busy indicator need not stay for the session check that follows.
    busy.release();
    if (!co_await sessionLasted(period)) {
        // Whoever signs in next must not land on the last account's bill.
        debugLog(lcUi(), QStringLiteral("order answered after the session ended: not opened"));
        co_return std::nullopt;
    }
    if (answer.code != 200)
        co_return std::nullopt; // the API layer showed the service's message
    // Strict parsing makes a malformed address invalid instead of repairing it, and the check
    // below then turns it down.
    const QUrl page(answer.entities ? answer.entities->payUrl.value_or(QString()) : QString(),
                    QUrl::StrictMode);
    if (!isPaymentPage(page)) {
        // The query and user info are stripped so that they don't end up in the log.
        debugLog(lcUi(),
                 QStringLiteral("order names no web page to pay on: ")
                     + page.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo));
        if (context)
            context->showMessage(S::current().payment_page_invalid());
        co_return std::nullopt;
    }
    co_return page;
}

bool Purchase::isPaymentPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace kestro
