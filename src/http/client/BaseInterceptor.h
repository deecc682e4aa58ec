#pragma once

#include "http/client/ApiFailure.h"
#include "http/client/ApiRequest.h"
#include "http/client/ApiResponse.h"
#include "shared/BuildConfig.h"
#include "shared/ScreenContext.h"

#include <QCoroTask>
#include <QPointer>

namespace kestro {

// Sits between every endpoint call and the network: decorates and signs the
// request on the way out, and on the way back tells the user about service
// errors, decrypts payloads and handles failures (host failover, rejected
// tokens). The busy indicator is the calling screen's, held by its BusyScope.
class BaseInterceptor
{
public:
    // The message text for a 403 whose code is not one of the service's own.
    static QString invalidStatusText(int status);

    BaseInterceptor(const BuildConfig& config, ScreenContext* context);

    // Adds the user agent, the token and the ten signed query parameters.
    QCoro::Task<ApiRequest> onRequest(ApiRequest request);
    // For every 2xx answer. Decrypts an encrypted payload in place.
    void onResponse(ApiResponse& response);
    // For every failure; the caller's call fails afterwards in every case.
    QCoro::Task<> onError(ApiFailure failure);
    // Whether a failure is the service refusing a token (codes 1002, 1003)
    // that is no longer the stored one: the start-up refresh replaced it
    // while the request was out. Such a refusal ends nothing; the request
    // is sent again, once, with the current token. `sent` is the token the
    // request carried. Waits (bounded) for a token refresh still out.
    static QCoro::Task<bool> refusedSupersededToken(ApiFailure failure,
                                                    std::optional<QByteArray> sent);

private:
    void show(const QString& text);

    BuildConfig m_config;
    // The screen may close while a request is out.
    QPointer<ScreenContext> m_context;
};

} // namespace kestro
