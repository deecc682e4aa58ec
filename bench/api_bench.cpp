// Costs of the API layer that every call pays: decorating and signing one
// request, and reading a large line list answer. Prints microseconds per
// operation; run through bench/run.sh (release build).
#include "http/client/BaseInterceptor.h"
#include "http/model/ResultTypes.h"
#include "shared/BuildConfig.h"
#include "support/TestPreferences.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

using namespace kestro;

namespace {

// Builds the answer in memory, so the read measurement depends on no service or file. The fields
// vary by index: type cycles through 0 to 3, and every third line starting with 0 is offline, so
// 1000 lines hold 334 offline ones. The non-ASCII names make the UTF-8 body longer in bytes than
// in characters.
QByteArray lineListAnswer(int count)
{
    QJsonArray lines;
    for (int i = 0; i < count; ++i) {
        lines.append(QJsonObject {
            { QStringLiteral("lid"), QStringLiteral("line-%1").arg(i) },
            { QStringLiteral("name"), QStringLiteral("Server %1 東京").arg(i) },
            { QStringLiteral("country"), QStringLiteral("JP") },
            { QStringLiteral("type"), i % 4 },
            { QStringLiteral("host"), QStringLiteral("h%1.example.invalid").arg(i) },
            { QStringLiteral("port"), 443 },
            { QStringLiteral("online"), i % 3 != 0 },
            { QStringLiteral("data"), QJsonValue() },
        });
    }
    const QJsonObject answer { { QStringLiteral("code"), 200 },
                               { QStringLiteral("result"), true },
                               { QStringLiteral("entities"), lines } };
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// Returns the mean over all rounds, which must be above zero because it divides. 30,000,000 ns
// over 2000 rounds gives 15 µs.
QCoro::Task<double> decorateMicroseconds(int rounds)
{
    BaseInterceptor interceptor(BuildConfig::compiledIn(), nullptr);
    // The first request asks the system for the device name; later ones reuse it.
    ApiRequest warmup { "GET", QStringLiteral("/api/v1/user/lines"), {}, {}, std::nullopt };
    co_await interceptor.onRequest(warmup);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i) {
        // Built inside the timed loop, so constructing the request counts towards the figure.
        ApiRequest request {
            "POST", QStringLiteral("/api/v1/user/login"), {}, {}, QByteArray("{}")
        };
        const ApiRequest signedRequest = co_await interceptor.onRequest(request);
        Q_UNUSED(signedRequest);
    }
    co_return timer.nsecsElapsed() / 1000.0 / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the first waitFor, which may spin an event loop until the coroutine
    // finishes.
    QCoreApplication app(argc, argv);
    test::TestPreferences prefs;

    const double decorate = QCoro::waitFor(decorateMicroseconds(2000));
    std::printf("decorate_and_sign_us %.2f\n", decorate);

    // Serialised once, before the timer starts, so only reading is measured.
    const QByteArray body = lineListAnswer(1000);
    const int rounds = 50;
    QElapsedTimer timer;
    timer.start();
    qsizetype total = 0;
    for (int i = 0; i < rounds; ++i) {
        // Parsing the text is timed together with building the result from it.
        const QJsonObject object = QJsonDocument::fromJson(body).object();
        total += ResultLines::fromJson(object).entities->size();
    }
    // The integer division shows incomplete reads: 50 full rounds give 50000 / 50 = 1000, while a
    // single lost line gives 999.
    std::printf("read_1000_lines_us %.1f  (answer %lld bytes, %lld lines read)\n",
                timer.nsecsElapsed() / 1000.0 / rounds, static_cast<long long>(body.size()),
                static_cast<long long>(total / rounds));
    return 0;
}
