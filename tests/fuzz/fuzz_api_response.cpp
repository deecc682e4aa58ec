// What the service sends back, from the body of a 2xx answer to the record
// an endpoint hands its caller: the body decoded by its content type, the
// interceptor (service-code messages, encrypted payloads), the usability
// check, then the endpoint's envelope reader. Also the cached copies of those
// records that the preferences file keeps, read back at the next start.
//
// Input: one byte choosing the reader (the seeds use '0'..'?', which are
// 0..15), one byte choosing the content type ('0'..'3'), then the body.
#include "FuzzSupport.h"

#include "http/client/ApiResponse.h"
#include "http/client/BaseInterceptor.h"
#include "http/client/JsonText.h"
#include "http/model/CacheEncoding.h"
#include "http/model/Result.h"
#include "http/model/ResultTypes.h"
#include "http/model/WireFormatError.h"
#include "support/RecordingScreenContext.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <utility>

using namespace kestro;
using fuzz::require;

namespace {

// The key the seeds with encrypted payloads were made with.
const QByteArray kPayloadKey = QByteArrayLiteral("kestro-fuzz-key!");

test::RecordingScreenContext& screen()
{
    static test::RecordingScreenContext context;
    return context;
}

BaseInterceptor& interceptor()
{
    static BaseInterceptor instance = [] {
        BuildConfig config;
        config.payloadKey = kPayloadKey;
        return BaseInterceptor(config, &screen());
    }();
    return instance;
}

const std::array<QByteArray, 4> kContentTypes {
    QByteArrayLiteral("application/json"),
    QByteArrayLiteral("Application/JSON; charset=utf-8"),
    QByteArrayLiteral("text/html"),
    QByteArrayLiteral("application/problem+json"),
};

// A JSON escape may name half of a UTF-16 pair, which UTF-8 cannot carry: the
// writer puts a mark in its place, so such a text alone reads back changed.
bool hasHalfPairs(const QJsonValue& value)
{
    if (value.isString())
        return !value.toString().isValidUtf16();
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), hasHalfPairs);
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.key().isValidUtf16() || hasHalfPairs(it.value()))
                return true;
        }
    }
    return false;
}

template <typename Envelope> struct Answer
{
    std::optional<Envelope> envelope;
    QString unusable; // the channel refused the answer
    QString malformed; // the envelope reader refused it
    QStringList messages; // what the screen was told
    bool halfPairs = false;
};

// The path an answer takes through ApiChannel and RestClient.
template <typename Envelope>
Answer<Envelope> readAnswer(const QByteArray& body, const QByteArray& contentType)
{
    Answer<Envelope> answer;
    ApiResponse response;
    response.status = 200;
    response.body = ApiResponse::decodeBody(body, QVariant(contentType));
    interceptor().onResponse(response);
    // Taken out whole, so that no input leaves memory behind for the next.
    answer.messages = std::exchange(screen().messages, {});

    // A service code other than 200 is told to the user once; a success never.
    const std::optional<qint64> code = response.body.isObject()
        ? JsonText::integer(response.body.toObject().value(QLatin1String("code")))
        : std::nullopt;
    require(answer.messages.size() == (code && *code != 200 ? 1 : 0),
            "one message for a service error code, none otherwise");
    require(answer.messages.isEmpty() || !answer.messages.first().isEmpty(),
            "a service code's message is never blank");

    answer.halfPairs = hasHalfPairs(response.body);
    answer.unusable = response.whyUnusable();
    if (!answer.unusable.isEmpty())
        return answer;
    try {
        answer.envelope = Envelope::fromJson(response.body.toObject());
    } catch (const WireFormatError& error) {
        answer.malformed = QString::fromUtf8(error.what());
        require(!answer.malformed.isEmpty(), "a refused envelope says why");
        return answer;
    }
    // The caller decides on the code the interceptor judged, not another reading of it.
    require(answer.envelope->code == code, "the envelope's code is the one the interceptor saw");
    return answer;
}

template <typename Envelope>
void checkEnvelope(const QByteArray& body, const QByteArray& contentType)
{
    const Answer<Envelope> first = readAnswer<Envelope>(body, contentType);
    if (!first.envelope)
        return;
    // Written back, as the debug log and the tests do, the envelope reads as
    // the same record, and its text no longer changes.
    const QByteArray text = first.envelope->toJsonText();
    const Answer<Envelope> second = readAnswer<Envelope>(text, kContentTypes[0]);
    require(second.envelope.has_value(), "a written envelope reads back");
    require(second.envelope == first.envelope || first.halfPairs,
            "a written envelope reads back as the same record");
    require(second.envelope->toJsonText() == text, "a written envelope's text is stable");
}

// The cache text is compared by its digest to decide whether a fresh answer
// is news, so writing what was read must give the very same bytes.
template <typename Payload>
void checkCache(const QByteArray& text, QByteArray (*encode)(const Payload&),
                Payload (*kept)(Payload))
{
    std::optional<Payload> payload;
    bool halfPairs = false;
    try {
        const QJsonValue json = parseCachedJson(text);
        payload = WirePayload<Payload>::read(json, "cache");
        halfPairs = hasHalfPairs(json);
    } catch (const WireFormatError&) {
        return;
    }
    const QByteArray written = encode(*payload);
    Payload again;
    try {
        again = WirePayload<Payload>::read(parseCachedJson(written), "cache");
    } catch (const WireFormatError&) {
        fuzz::fail("a written cache reads back");
    }
    require(again == kept(*payload) || halfPairs, "a cache keeps what it was given");
    require(encode(again) == written, "a cache text is byte-stable through a read");
}

template <typename T> QByteArray writeCached(const T& payload)
{
    JsonWriter writer;
    writer.write(payload);
    return writer.text();
}

QByteArray writeAccountCache(const UserInfo& user)
{
    return user.toCacheText();
}

template <typename T> T keptWhole(T payload)
{
    return payload;
}

// The account cache never carries the token, whatever the answer held.
UserInfo keptWithoutToken(UserInfo user)
{
    user.token.reset();
    return user;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    if (size < 2)
        return 0;
    const int reader = data[0] % 16;
    const QByteArray& contentType = kContentTypes[data[1] % kContentTypes.size()];
    const QByteArray body = fuzz::bytesOf(data + 2, size - 2);
    switch (reader) {
    case 0:
        checkEnvelope<Result>(body, contentType);
        break;
    case 1:
        checkEnvelope<ResultUser>(body, contentType);
        break;
    case 2:
        checkEnvelope<ResultLines>(body, contentType);
        break;
    case 3:
        checkEnvelope<ResultLine>(body, contentType);
        break;
    case 4:
        checkEnvelope<ResultDevices>(body, contentType);
        break;
    case 5:
        checkEnvelope<ResultInviteCode>(body, contentType);
        break;
    case 6:
        checkEnvelope<ResultNotice>(body, contentType);
        break;
    case 7:
        checkEnvelope<ResultPlan>(body, contentType);
        break;
    case 8:
        checkEnvelope<ResultPaymentMethod>(body, contentType);
        break;
    case 9:
        checkEnvelope<ResultOrder>(body, contentType);
        break;
    case 10:
        checkCache<UserInfo>(body, writeAccountCache, keptWithoutToken);
        break;
    case 11:
        checkCache<QList<Line>>(body, writeCached<QList<Line>>, keptWhole);
        break;
    case 12:
        checkCache<QList<Notice>>(body, writeCached<QList<Notice>>, keptWhole);
        break;
    case 13:
        checkCache<QList<Device>>(body, writeCached<QList<Device>>, keptWhole);
        break;
    case 14:
        checkCache<QList<Plan>>(body, writeCached<QList<Plan>>, keptWhole);
        break;
    default:
        checkCache<QList<PaymentMethod>>(body, writeList<PaymentMethod>, keptWhole);
        break;
    }
    return 0;
}
