#pragma once

#include "http/model/Result.h"
#include "http/model/ResultTypes.h"
#include "http/model/request/DelDevice.h"
#include "http/model/request/LineConnect.h"
#include "http/model/request/Login.h"
#include "http/model/request/Register.h"
#include "http/model/request/RequestOrderBean.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace kestro {

class ApiChannel;

// The service's user API, one operation per endpoint. Get one from
// APIClient::create for each call. An operation ends with ApiRequestError
// when the request fails or the answer cannot be read as its record; a
// service error code in a readable answer is returned for the caller to check.
// Copies share one connection; a copy may be dropped while a call is out.
class RestClient
{
public:
    RestClient() = default; // not usable; only so that tasks can hold one
    explicit RestClient(std::shared_ptr<ApiChannel> channel);

    // The base URL this client sends to.
    QString baseUrl() const;

    QCoro::Task<ResultUser> login(const Login& body);
    // "register" is reserved in C++.
    QCoro::Task<ResultUser> registerUser(const Register& body);
    QCoro::Task<Result> sendVerify(const Register& body);
    QCoro::Task<ResultUser> resetPassword(const Register& body);
    QCoro::Task<ResultUser> modifyPassword(const Register& body);
    QCoro::Task<ResultUser> isLogin();
    QCoro::Task<ResultUser> userInfo();
    QCoro::Task<ResultLines> lines();
    QCoro::Task<ResultLine> lineConnect(const LineConnect& body);
    QCoro::Task<ResultDevices> devices();
    QCoro::Task<Result> delDevice(const DelDevice& body);
    QCoro::Task<ResultInviteCode> inviteCode();
    QCoro::Task<ResultNotice> notifications();
    QCoro::Task<ResultPlan> plans();
    QCoro::Task<ResultPaymentMethod> paymentMethod();
    QCoro::Task<ResultOrder> order(const RequestOrderBean& body);

private:
    template <typename Record>
    static QCoro::Task<Record> call(std::shared_ptr<ApiChannel> channel, QByteArray method,
                                    QString path, std::optional<QByteArray> body);

    std::shared_ptr<ApiChannel> m_channel;
};

} // namespace kestro
