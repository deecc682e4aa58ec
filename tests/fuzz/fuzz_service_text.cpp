// The texts the screens make of the service's numbers and words: the expiry
// line, the referral lines, a plan's price and term. Whatever the service
// sends, each is a clean text of bounded size, and no number (2^63, 1e19,
// NaN, infinities) reaches undefined behaviour: the fuzz build runs under
// UBSan, and the dev build's unit tests hold the same edges.
//
// Input: JSON; the top object, or each object of a top array, is read as a
// UserInfo, an InviteCode and a Plan (a record the reader refuses is
// skipped). The first 16 bytes also go in raw, as a qint64 and a double, so
// that every bit pattern reaches the formatters, also those JSON cannot say.
#include "FuzzSupport.h"

#include "account/AccountText.h"
#include "http/model/WireFormatError.h"
#include "http/model/response/InviteCode.h"
#include "http/model/response/Plan.h"
#include "http/model/response/UserInfo.h"
#include "renewal/PlanText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <cstring>

using namespace kestro;
using fuzz::require;

namespace {

bool matches(const QString& text, const char* pattern)
{
    const QRegularExpression expression(
        QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
    return expression.match(text).hasMatch();
}

void checkMoment(qint64 seconds)
{
    const QString moment = AccountText::localMoment(seconds);
    require(moment.isEmpty() || matches(moment, R"(\d{4}-\d\d-\d\d \d\d:\d\d)"),
            "a moment is empty or yyyy-MM-dd HH:mm");
}

void checkHours(qint64 seconds)
{
    require(matches(AccountText::hours(seconds), R"(\d{1,16}\.\d\d)"),
            "hours are digits with exactly two decimals");
}

void checkAmount(double price)
{
    const QString amount = PlanText::amount(price);
    require(amount.isEmpty() || matches(amount, R"(-?\d{1,13}(\.\d\d)?)"),
            "an amount is empty or at most 13 digits with none or two decimals");
    require(amount.isEmpty() == !(std::abs(std::round(price)) < PlanText::kLargestPrice),
            "exactly the prices out of range (and NaN) are not shown");
}

void checkUser(const UserInfo& user)
{
    if (user.expiredAt)
        checkMoment(*user.expiredAt);
    const QString line = AccountText::expiryLine(user);
    // The longest catalogue text plus a moment: nothing of the service's own.
    require(line.size() < 200, "the expiry line holds no service text");
}

void checkReferral(const InviteCode& referral)
{
    const QStringList lines = AccountText::referralLines(referral);
    require(lines.isEmpty() || lines.size() == 3, "the referral has three lines or none");
    if (lines.isEmpty())
        return;
    checkHours(*referral.receivedTime);
    require(lines.at(0) == referral.msg.value_or(QString()), "the message is shown as sent");
    require(lines.at(1).size() < 100 && lines.at(2).size() < 100, "the figures' lines are short");
}

void checkPlan(const Plan& plan)
{
    if (plan.price)
        checkAmount(*plan.price);
    const QString price = PlanText::price(plan);
    if (plan.price && PlanText::amount(*plan.price).isEmpty())
        require(price.isEmpty(), "a price not shown shows no currency either");
    (void)PlanText::term(plan);
}

void readRecord(const QJsonObject& object)
{
    try {
        checkUser(UserInfo::fromJson(object));
    } catch (const WireFormatError&) {
    }
    try {
        checkReferral(InviteCode::fromJson(object));
    } catch (const WireFormatError&) {
    }
    try {
        checkPlan(Plan::fromJson(object));
    } catch (const WireFormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    if (size >= 16) {
        qint64 seconds = 0;
        double price = 0;
        std::memcpy(&seconds, data, sizeof seconds);
        std::memcpy(&price, data + 8, sizeof price);
        checkMoment(seconds);
        checkHours(seconds);
        checkAmount(price);
        checkPlan(Plan { .price = price });
        checkReferral(InviteCode { .invitedNumber = seconds, .receivedTime = seconds });
    }
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytesOf(data, size));
    if (document.isObject())
        readRecord(document.object());
    const QJsonArray records = document.array();
    for (const QJsonValue& record : records)
        readRecord(record.toObject());
    return 0;
}
