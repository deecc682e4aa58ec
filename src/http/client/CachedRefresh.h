#pragma once

#include "http/client/SignedInCalls.h"
#include "http/model/CacheEncoding.h"
#include "http/model/JsonWriter.h"
#include "http/model/ResultOf.h"
#include "http/model/WireFormatError.h"
#include "prefs/PreferencesSource.h"
#include "prefs/PreferencesStore.h"
#include "prefs/StoredSetting.h"
#include "shared/BusyScope.h"

#include <QByteArray>
#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace kestro {

class ScreenContext;

// One service answer kept in the preferences store so the screen has
// something to show before the network answers: the cache is shown at once,
// the service is asked, and the answer is stored and shown only when its
// text differs from what is stored (compared by MD5 of the cache text, which
// the wire writer keeps byte-stable). The line list, the account data, the
// notices and the devices all refresh this way; what differs between them is
// in Steps.
//
// Overlapping refreshes compare their answer with the digest of what is
// stored when that answer arrives (the one read at the start, or the one a
// refresh that answered meanwhile wrote), so the last answer to arrive is
// the one that stays, even when it equals what was cached at the start.
//
// A refresh of signed-in data belongs to the session period it was asked in
// (SignedInCalls, the Session): its answer is dropped, neither stored nor shown, once that
// period has ended (a sign-out, another sign-in, a refused token), so a late
// answer cannot bring a signed-out account back. It also waits (bounded)
// for the start-up token refresh, which may retire the stored token.
template <typename Payload> class CachedRefresh
{
public:
    using Answer = ResultOf<Payload>;

    struct Steps
    {
        TextSetting cache;
        // The service call. Throws when no usable answer came (the API
        // client has already told the user).
        std::function<QCoro::Task<Answer>()> call;
        // Shows a payload from the cache or the service.
        std::function<void(const Payload&)> show;
        // The cache text of a payload; the wire writer when empty.
        std::function<QByteArray(const Payload&)> encode {};
        // What an absent cache shows; when unset the screen keeps what it has.
        std::optional<Payload> shownWithoutCache {};
        // Ask the service only while a user is signed in, and keep the answer
        // only while that session lasts.
        bool onlyWhenSignedIn = false;
        // Told, for the debug log, why a refresh ended without anything new.
        std::function<void(const QString&)> failed {};
        // Shows happen only while it lives (the cache is still written).
        QPointer<QObject> owner {};
        PreferencesSource preferences {};
    };

    explicit CachedRefresh(Steps steps)
        : m_state(std::make_shared<State>(State { std::move(steps), QString() }))
    {
    }

    // The whole refresh, completing once the answer is handled. `busy` is
    // held for the service call only, so a signed-out refresh never shows it.
    QCoro::Task<> run(ScreenContext* busy = nullptr)
    {
        const std::shared_ptr<State> state = m_state;
        if (!co_await showCache(state))
            co_return;
        // Not a temporary inside the co_await: g++ 12 would destroy it twice.
        BusyScope scope(busy);
        co_await fetch(state, std::move(scope), SignedInCalls::current().period());
    }

    // Shows the cache and sends the request without waiting for its answer.
    // Answers whether the service was asked. `busy` is held until the answer
    // is handled, not until this returns.
    QCoro::Task<bool> start(ScreenContext* busy = nullptr)
    {
        const std::shared_ptr<State> state = m_state;
        if (!co_await showCache(state))
            co_return false;
        BusyScope scope(busy);
        fetch(state, std::move(scope), SignedInCalls::current().period());
        co_return true;
    }

    // Text to store for a payload, as the cache holds it.
    QByteArray encode(const Payload& payload) const { return encodeWith(m_state->steps, payload); }

private:
    struct State
    {
        Steps steps;
        QString storedDigest;
    };

    static QByteArray encodeWith(const Steps& steps, const Payload& payload)
    {
        if (steps.encode)
            return steps.encode(payload);
        JsonWriter writer;
        writer.write(payload);
        return writer.text();
    }

    static void tell(const Steps& steps, const QString& why)
    {
        if (steps.failed)
            steps.failed(why);
    }

    // Shows the cache; answers whether the service should be asked.
    static QCoro::Task<bool> showCache(std::shared_ptr<State> state)
    {
        const Steps& steps = state->steps;
        PreferencesStore* prefs = co_await openPreferences(steps.preferences);
        QString digest;
        if (const std::optional<QString> cached = prefs->get(steps.cache)) {
            const QByteArray text = cached->toUtf8();
            try {
                const Payload payload = WirePayload<Payload>::read(parseCachedJson(text), "cache");
                if (steps.owner)
                    steps.show(payload);
                digest = md5Hex(text);
            } catch (const WireFormatError& error) {
                // Only this client writes the cache; a damaged one is refetched.
                tell(steps, QStringLiteral("cache unreadable: ") + QString::fromUtf8(error.what()));
            }
        } else if (steps.shownWithoutCache && steps.owner) {
            steps.show(*steps.shownWithoutCache);
        }
        state->storedDigest = digest;
        if (steps.onlyWhenSignedIn && !co_await SignedInCalls::current().checkSignedIn())
            co_return false;
        co_return true;
    }

    // Whether an answer of a call made in `period` may still be stored and
    // shown.
    static bool stillWanted(const Steps& steps, quint64 period)
    {
        if (!steps.onlyWhenSignedIn || SignedInCalls::current().isCurrent(period))
            return true;
        tell(steps, QStringLiteral("answer dropped: the session it was asked for has ended"));
        return false;
    }

    static QCoro::Task<> fetch(std::shared_ptr<State> state, BusyScope busy, quint64 period)
    {
        const Steps& steps = state->steps;
        try {
            if (steps.onlyWhenSignedIn) {
                co_await SignedInCalls::current().tokenSettled();
                if (!stillWanted(steps, period))
                    co_return;
            }
            const Answer answer = co_await steps.call();
            busy.release();
            // Opened before the period is checked, never between the check
            // and the write: a sign-out that ran whole while the store was
            // awaited would have cleared the cache first, and the write
            // would bring the signed-out account's data back. From the check
            // on nothing is awaited until the value is in the store (`set`
            // puts it there before it waits for the file), so a sign-out
            // starting later clears it with the rest.
            PreferencesStore* prefs = co_await openPreferences(steps.preferences);
            if (!stillWanted(steps, period))
                co_return;
            if (answer.code != 200)
                co_return; // the API client has told the user
            if (!answer.entities) {
                tell(steps, QStringLiteral("answer without entities"));
                co_return;
            }
            const QByteArray text = encodeWith(steps, *answer.entities);
            const QString digest = md5Hex(text);
            if (digest == state->storedDigest)
                co_return;
            state->storedDigest = digest;
            co_await prefs->set(steps.cache, QString::fromUtf8(text));
            // A sign-out during the write removed it again; nothing to show.
            if (!stillWanted(steps, period))
                co_return;
            // A later answer stored meanwhile is the one to show.
            if (state->storedDigest == digest && steps.owner)
                steps.show(*answer.entities);
        } catch (const std::exception& error) {
            tell(steps, QStringLiteral("request failed: ") + QString::fromUtf8(error.what()));
        }
    }

    std::shared_ptr<State> m_state;
};

} // namespace kestro
