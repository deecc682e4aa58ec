/*
 * Prepares each outgoing request and reacts to what comes back, with the preferences store as the
 * state shared between calls. onRequest reads the token and device id from it and adds the headers
 * and query parameters; onResponse reports service codes and replaces encrypted entities with
 * their plain value; onError tells the user, then moves to the next host or drops a refused token.
 * refusedSupersededToken has to be asked before onError, because onError removes the stored token
 * it compares with.
 */
#include "http/client/BaseInterceptor.h"

#include "http/client/ApiHosts.h"
#include "http/client/JsonText.h"
#include "http/client/PayloadCipher.h"
#include "http/client/RequestParameters.h"
#include "http/client/SignedInCalls.h"
#include "l10n/S.h"
#include "platform/DeviceName.h"
#include "platform/SystemFacts.h"
#include "prefs/PreferencesStore.h"
#include "prefs/Settings.h"
#include "shared/DebugLog.h"

#include <QJsonObject>

namespace kestro {

namespace {

constexpr char kUserAgent[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 "
                              "(KHTML, like Gecko) Chrome/112.0.0.0 Safari/537.36";

// A body that is text or Undefined has no code, so callers treat it like an object without one.
std::optional<qint64> codeOf(const QJsonValue& body)
{
    return body.isObject() ? JsonText::integer(body.toObject().value(QLatin1String("code")))
                           : std::nullopt;
}

// The catalogue's text for a service code. The built-in English text stands
// in while no catalogue is registered (a call during start-up); a code
// without any text shows its key.
QString serviceCodeText(qint64 code)
{
    // Code 1002 is looked up as "E1002".
    const QString key = QLatin1Char('E') + QString::number(code);
    const QString text = S::lookup(key, QString());
    if (!text.isEmpty())
        return text;
    const QByteArray latinKey = key.toLatin1();
    for (const S::Accessor& accessor : S::allAccessors()) {
        if (latinKey == accessor.key)
            return (S::current().*accessor.text)();
    }
    return key;
}

} // namespace

QString BaseInterceptor::invalidStatusText(int status)
{
    return QStringLiteral("The request returned an invalid status code of %1.").arg(status);
}

BaseInterceptor::BaseInterceptor(const BuildConfig& config, ScreenContext* context)
    : m_config(config)
    , m_context(context)
{
}

QCoro::Task<ApiRequest> BaseInterceptor::onRequest(ApiRequest request)
{
    // setHeader replaces a header of the same name in any letter case, so a value the caller set
    // is overwritten.
    request.setHeader(QByteArrayLiteral("User-Agent"), QByteArray(kUserAgent));
    PreferencesStore* store = co_await PreferencesStore::open();
    const SystemFacts& facts = SystemFacts::current();

    // The token is sent bare, with no scheme word before it. Without a stored token no header is
    // added.
    if (const auto token = store->get(Settings::token))
        request.setHeader(QByteArrayLiteral("Authorization"), token->toUtf8());

    RequestParameters::Inputs inputs;
    inputs.method = request.method.toUpper();
    inputs.path = request.path;
    inputs.languageTag = facts.preferredLanguageTag();
    inputs.os = facts.os();
    inputs.osVersion = facts.osVersion();
    inputs.buildNumber = facts.buildNumber();
    inputs.now = facts.now();
    inputs.signingSecret = m_config.signingSecret;
    inputs.deviceName = co_await DeviceName::forThisRun(facts);

    std::optional<QString> deviceId = store->get(Settings::deviceId);
    if (!deviceId) {
        // Stored even when empty, so a machine without an identifier is not
        // asked again on every request.
        deviceId = facts.machineId();
        co_await store->set(Settings::deviceId, *deviceId);
    }
    inputs.deviceId = *deviceId;

    // Built last, since the parameters need the device name and id that the waits above deliver.
    request.query = QueryString::merge(std::move(request.query), RequestParameters::build(inputs));
    co_return request;
}

void BaseInterceptor::onResponse(ApiResponse& response)
{
    // Other 2xx answers, such as 204, pass through untouched.
    if (response.status != 200)
        return;
    const std::optional<qint64> code = codeOf(response.body);
    // Nothing is shown here; whyUnusable refuses such a body afterwards.
    if (!code)
        return;
    // This is the service's code inside the body, not the HTTP status. HTTP 200 with code 1005
    // shows the text for E1005, and the body still goes on to the caller unchanged.
    if (*code != 200) {
        show(serviceCodeText(*code));
        return;
    }

    QJsonObject body = response.body.toObject();
    // Only the JSON boolean counts; the string "true" or the number 1 leaves the body as it is.
    if (body.value(QLatin1String("encrypted")) != QJsonValue(true))
        return;
    const QJsonValue entities = body.value(QLatin1String("entities"));
    // Entities that are not a string take the same path as a failed decryption.
    const std::optional<QString> plain = entities.isString()
        ? PayloadCipher::decrypt(entities.toString(), m_config.payloadKey)
        : std::nullopt;
    if (!plain) {
        response.unusableReason = QStringLiteral("encrypted entities could not be decrypted");
        return;
    }
    // A payload may be any JSON value, or plain words that are not JSON at all.
    const std::optional<QJsonValue> parsed = JsonText::parse(plain->toUtf8());
    body.insert(QLatin1String("entities"), parsed ? *parsed : QJsonValue(*plain));
    // toObject gave a copy, so the changed object has to be put back.
    response.body = body;
}

QCoro::Task<> BaseInterceptor::onError(ApiFailure failure)
{
    debugLog(lcHttp(), QStringLiteral("APIClient网络请求返回错误1--------->"));
    debugLog(lcHttp(), failure.description);

    if (!failure.hasAnswer()) {
        show(S::current().network_error_check_network());
        // Only the next client built sees the new host; this one is done.
        co_await ApiHosts::advance(m_config);
        co_return;
    }
    // The host did answer, so a 500 shows the same message as no answer but does not move on to
    // another host.
    if (failure.status != 403) {
        show(S::current().network_error_check_network());
        co_return;
    }

    const std::optional<qint64> code = codeOf(failure.body);
    const S& texts = S::current();
    // An empty optional equals no number, so a 403 without a code ends in the invalid status text.
    const bool tokenRejected = code == 1002 || code == 1003;
    if (code == 1001)
        show(texts.E1001());
    else if (code == 1002)
        show(texts.E1002());
    else if (code == 1003)
        show(texts.E1003());
    else if (code == 1004)
        show(texts.E1004());
    else
        show(invalidStatusText(failure.status));

    if (tokenRejected) {
        PreferencesStore* store = co_await PreferencesStore::open();
        // Gone before the caller's call fails, so nothing after it still sends the token.
        co_await store->remove(Settings::token);
        co_await store->remove(Settings::userInfo);
        // Told only after both entries are removed, so whoever reacts to it no longer finds the
        // refused token in the store.
        SignedInCalls::current().tokenRefused();
    }
}

QCoro::Task<bool> BaseInterceptor::refusedSupersededToken(ApiFailure failure,
                                                          std::optional<QByteArray> sent)
{
    if (failure.status != 403)
        co_return false;
    const std::optional<qint64> code = codeOf(failure.body);
    if (code != 1002 && code != 1003)
        co_return false;
    // The wait comes before the read: a refresh still out could replace the token just afterwards,
    // and the old one would compare as equal.
    co_await SignedInCalls::current().tokenSettled();
    PreferencesStore* store = co_await PreferencesStore::open();
    const std::optional<QString> current = store->get(Settings::token);
    // Sent A and stored B gives true; A still stored, or nothing stored, gives false. A request
    // that carried no token differs from any stored one and gives true.
    co_return current && !current->isEmpty() && current->toUtf8() != sent;
}

void BaseInterceptor::show(const QString& text)
{
    // The pointer is null once the screen is gone; the message is then dropped while the rest of
    // the handling still runs.
    if (m_context)
        m_context->showMessage(text);
}

} // namespace kestro
