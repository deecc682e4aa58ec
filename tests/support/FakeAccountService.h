/*
 * Plays the account back end from plain fields. A call is counted or recorded before it waits at
 * the shared gate, so a test can see that it is out while the answer is still pending. The payload
 * fields are read after the gate, and a successful device removal changes the list that later
 * devices() calls return.
 */
#pragma once

#include "AnswerGate.h"
#include "account/AccountService.h"

#include <stdexcept>

namespace kestro::test {

// Answers the account calls with what the test set when they answer (at
// once unless the gate is held); counts calls.
class FakeAccountService final : public AccountService
{
public:
    QCoro::Task<ResultUser> userInfo() override
    {
        ++userCalls;
        co_await gate.pass();
        co_return answer(user);
    }
    QCoro::Task<ResultNotice> notifications() override
    {
        ++noticeCalls;
        co_await gate.pass();
        co_return answer(notices);
    }
    QCoro::Task<ResultInviteCode> inviteCode() override
    {
        ++inviteCalls;
        co_await gate.pass();
        co_return answer(invite);
    }
    QCoro::Task<ResultDevices> devices() override
    {
        ++deviceCalls;
        co_await gate.pass();
        co_return answer(deviceList);
    }
    QCoro::Task<Result> delDevice(DelDevice body) override
    {
        removed.append(body.did);
        co_await gate.pass();
        Result result;
        result.code = removalCode;
        // The device leaves the list when the answer is given, not when the call is made. An
        // unknown did still gets 200 and leaves the list unchanged; a refused removal keeps the
        // device.
        if (removalCode == 200)
            deviceList.erase(std::remove_if(deviceList.begin(), deviceList.end(),
                                            [&](const Device& d) { return d.did == body.did; }),
                             deviceList.end());
        co_return result;
    }

    AnswerGate gate;
    // Left unset, these three give a code 200 answer with an empty optional as payload, which
    // differs from a set but empty list.
    std::optional<UserInfo> user;
    std::optional<QList<Notice>> notices;
    std::optional<InviteCode> invite;
    QList<Device> deviceList;
    qint64 removalCode = 200;
    bool fail = false;

    int userCalls = 0;
    int noticeCalls = 0;
    int inviteCalls = 0;
    int deviceCalls = 0;
    QStringList removed;

private:
    template <typename Payload> ResultOf<Payload> answer(const std::optional<Payload>& payload)
    {
        if (fail)
            throw std::runtime_error("no answer");
        ResultOf<Payload> result;
        result.code = 200;
        result.entities = payload;
        return result;
    }
    // For payloads that are not optional, such as the device list. The inner call picks the
    // overload above because it is more specialized for std::optional, so this does not call
    // itself.
    template <typename Payload> ResultOf<Payload> answer(const Payload& payload)
    {
        return answer(std::optional<Payload>(payload));
    }
};

} // namespace kestro::test
