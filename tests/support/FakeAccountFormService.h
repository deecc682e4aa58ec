/*
 * Stands in for the account form calls. A call notes its name and body at once, awaits the shared
 * gate, and then builds its outcome from `fail`, `code` and `user`. Because those fields are read
 * after the gate, a test can hold it, start a call, change them and release to decide the late
 * answer.
 */
#pragma once

#include "AnswerGate.h"
#include "account/AccountFormService.h"

#include <stdexcept>

namespace kestro::test {

// Answers the account forms' calls with the code and account the test set
// when they answer (at once unless the gate is held); records the calls.
class FakeAccountFormService final : public AccountFormService
{
public:
    QCoro::Task<ResultUser> login(Login body) override
    {
        calls.append(QStringLiteral("login"));
        logins.append(body);
        co_await gate.pass();
        co_return userAnswer();
    }
    QCoro::Task<ResultUser> registerUser(Register body) override
    {
        calls.append(QStringLiteral("register"));
        records.append(body);
        co_await gate.pass();
        co_return userAnswer();
    }
    // Builds a plain Result instead of going through userAnswer(), as this answer carries no
    // account; `fail` still wins over `code`.
    QCoro::Task<Result> sendVerify(Register body) override
    {
        calls.append(QStringLiteral("sendVerify"));
        records.append(body);
        co_await gate.pass();
        if (fail)
            throw std::runtime_error("no answer");
        Result result;
        result.code = code;
        co_return result;
    }
    QCoro::Task<ResultUser> resetPassword(Register body) override
    {
        calls.append(QStringLiteral("resetPassword"));
        records.append(body);
        co_await gate.pass();
        co_return userAnswer();
    }
    QCoro::Task<ResultUser> modifyPassword(Register body) override
    {
        calls.append(QStringLiteral("modifyPassword"));
        records.append(body);
        co_await gate.pass();
        co_return userAnswer();
    }

    AnswerGate gate;
    qint64 code = 200;
    // The account a sign-in or sign-up answer carries.
    UserInfo user { .uid = 7,
                    .email = QStringLiteral("late@kestro.test"),
                    .token = QStringLiteral("late-token"),
                    .expiredAt = 1900000000,
                    .expired = false };
    bool fail = false;

    QStringList calls;
    QList<Login> logins;
    // Shared by the four calls that take a Register, in call order. Logins are kept apart, so
    // after a login and then a sign-up, calls[1] belongs to records[0].
    QList<Register> records;

private:
    // Throws before looking at `code`. With a code such as 403 the result carries that code and
    // `entities` stays as constructed.
    ResultUser userAnswer() const
    {
        if (fail)
            throw std::runtime_error("no answer");
        ResultUser result;
        result.code = code;
        if (code == 200)
            result.entities = user;
        return result;
    }
};

} // namespace kestro::test
