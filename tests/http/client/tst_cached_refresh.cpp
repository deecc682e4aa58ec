/*
 * Checks how CachedRefresh joins a stored value with a late answer: the cache is shown at once,
 * the service is asked, and the answer is written and shown when its cache text differs from the
 * stored one. GatedCalls holds each call open until the test answers it, which leaves room to
 * change the store, the owner or the session in between. Tests therefore start run(), wait until
 * the call counter shows the call is out, interfere, answer, and then wait for the task. They
 * share one preferences store, which is reset before each row.
 */
#include "http/client/CachedRefresh.h"
#include "http/model/ResultTypes.h"
#include "prefs/PrefKeys.h"
#include "prefs/Settings.h"
#include "session/Session.h"
#include "support/AnswerGate.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QCoroTimer>
#include <QTest>

#include <chrono>

using namespace kestro;
using namespace kestro::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Answers each call when the test says so, in call order.
template <typename Payload> struct GatedCalls
{
    using Answer = ResultOf<Payload>;
    // Indexed by call number. An empty slot, or a list that is still too short, means that call is
    // not answered yet.
    QList<std::optional<Answer>> answers;
    // Serves as the next call's index and as the sign that a call is out, which the tests wait
    // for.
    int calls = 0;
    // Makes unanswered calls throw at their next look. A call whose answer is already there still
    // returns it.
    bool fail = false;

    // Polls instead of being woken, so a test can answer by plain assignment. The coroutine reads
    // this object after each sleep, so the object must outlive its pending calls.
    QCoro::Task<Answer> call()
    {
        // Taken before the first suspension, so overlapping calls keep separate slots.
        const int index = calls++;
        // The size is tested first because at() must not be asked for a slot beyond the end.
        while (answers.size() <= index || !answers.at(index)) {
            if (fail)
                throw std::runtime_error("no answer");
            co_await QCoro::sleepFor(2ms);
        }
        co_return *answers.at(index);
    }

    // Answers may be given out of order. answer(1, x) on an empty list first makes two empty slots
    // and fills the second, so call 0 goes on waiting.
    void answer(int index, Payload payload)
    {
        while (answers.size() <= index)
            answers.append(std::nullopt);
        Answer result;
        result.code = 200;
        result.entities = std::move(payload);
        answers[index] = result;
    }
};

// The lambdas handed to the refresh hold this, so a Rig has to stay where it was built; its
// QObject member already forbids copying. The refresh is declared last and is thus destroyed
// before the things it refers to.
template <typename Payload> struct Rig
{
    QObject owner;
    GatedCalls<Payload> service;
    // Cached values and fresh answers land in the same list, in the order shown, so tests count
    // both.
    QList<Payload> shown;
    CachedRefresh<Payload> refresh;

    // With no encoder given, refresh.encode is still usable: the tests for lines rely on it to
    // seed and check the store.
    Rig(TextSetting cache, std::function<QByteArray(const Payload&)> encode = {},
        bool onlyWhenSignedIn = false)
        : refresh({
            .cache = cache,
            .call = [this] { return service.call(); },
            .show = [this](const Payload& payload) { shown.append(payload); },
            .encode = std::move(encode),
            .onlyWhenSignedIn = onlyWhenSignedIn,
            .owner = &owner,
        })
    {
    }
};

// Whether the fresh answer was written and shown over a cache of `cached`.
// The cache is removed behind the refresh's back while the call is out, so
// a write shows as the key coming back.
template <typename Payload>
void refreshOverCache(TextSetting cache, const Payload& cached, const Payload& fresh,
                      std::function<QByteArray(const Payload&)> encode, bool& written, bool& shown)
{
    PreferencesStore& store = *PreferencesStore::instance();
    Rig<Payload> rig(cache, encode);
    // Seeds the store with the refresh's own encoding, so that a difference later comes from the
    // payload and not from the way it was written.
    QCoro::waitFor(store.set(cache, QString::fromUtf8(rig.refresh.encode(cached))));
    auto running = rig.refresh.run();
    // A failed check leaves this function only, with both results still false, so the caller has
    // to ask whether the test has failed.
    QTRY_COMPARE_WITH_TIMEOUT(rig.service.calls, 1, 2000);
    QCOMPARE(rig.shown.size(), 1); // the cache, at once
    QCoro::waitFor(store.remove(cache));
    rig.service.answer(0, fresh);
    // The write and the second show may happen up to the end of the run, so the results are read
    // after it.
    QCoro::waitFor(std::move(running));
    written = store.get(cache).has_value();
    shown = rig.shown.size() == 2;
    // Without a write the key is absent and there would be no text to compare.
    if (written)
        QCOMPARE(store.get(cache)->toUtf8(), rig.refresh.encode(fresh));
    if (shown)
        QVERIFY(rig.shown.last() == fresh);
}

Notice notice(const char* title, const char* text)
{
    return { .title = QString::fromUtf8(title), .text = QString::fromUtf8(text) };
}

// The creation time is fixed, so two devices differ just by the arguments given.
Device device(const char* did, const char* name, const char* os)
{
    return { .did = QString::fromUtf8(did),
             .name = QString::fromUtf8(name),
             .os = QString::fromUtf8(os),
             .createAt = 1700000000 };
}

// The expired flag stays false whatever the time, so 100 against 200 changes a single cached
// member.
UserInfo user(qint64 expiredAt, const char* token = "t1")
{
    return { .uid = 42,
             .email = u"a@b.c"_s,
             .token = QString::fromUtf8(token),
             .expiredAt = expiredAt,
             .expired = false };
}

// One line with a fixed lid, so that the name alone decides whether two lists are equal.
QList<Line> lines(const char* name)
{
    Line line;
    line.lid = u"a"_s;
    line.name = QString::fromUtf8(name);
    return { line };
}

} // namespace

class TestCachedRefresh : public QObject
{
    Q_OBJECT
private:
    TestPreferences m_prefs;

    void signIn() { m_prefs.signIn(); }

private slots:
    // Without this, a cache left by one row would be shown in the next and upset its counts.
    void init() { m_prefs.reset(); }

    // The same rule for every cache that refreshes this way: an answer whose
    // cache text equals the stored one is neither written nor shown again.
    void answerIsWrittenAndShownOnlyWhenItDiffers_data()
    {
        // Names the payload type in words, because a template argument cannot come from a table
        // row.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("changed");
        for (const char* kind : { "user info", "notices", "devices" }) {
            QTest::addRow("%s, same", kind) << QString::fromUtf8(kind) << false;
            QTest::addRow("%s, one field changed", kind) << QString::fromUtf8(kind) << true;
        }
        // The token is not part of the cache: a new one alone is no change.
        QTest::addRow("user info, new token only") << u"user token"_s << false;
    }
    void answerIsWrittenAndShownOnlyWhenItDiffers()
    {
        QFETCH(QString, kind);
        QFETCH(bool, changed);
        bool written = false;
        bool shown = false;
        // Passed explicitly for user info, since this text is the one that leaves the token out.
        const auto userText = [](const UserInfo& u) { return u.toCacheText(); };
        if (kind == u"user info")
            refreshOverCache<UserInfo>(Settings::userInfo, user(100), user(changed ? 200 : 100),
                                       userText, written, shown);
        else if (kind == u"user token")
            refreshOverCache<UserInfo>(Settings::userInfo, user(100), user(100, "t2"), userText,
                                       written, shown);
        else if (kind == u"notices")
            refreshOverCache<QList<Notice>>(
                Settings::notifications, { notice("A", "<p>a</p>"), notice("B", "b") },
                { notice("A", "<p>a</p>"), notice("B", changed ? "b!" : "b") }, {}, written, shown);
        else
            refreshOverCache<QList<Device>>(Settings::devices, { device("1", "PC", "win") },
                                            { device("1", changed ? "Laptop" : "PC", "win") }, {},
                                            written, shown);
        // A check that failed inside the helper did not end this function. Going on would compare
        // results that were not filled in and report a second, misleading failure.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(written, changed);
        QCOMPARE(shown, changed);
    }

    void userCacheLeavesTheTokenOut()
    {
        const QByteArray text = user(100).toCacheText();
        QVERIFY(!text.contains("token"));
        // Pins the order of the members too, and that unset ones are written as null. Answers are
        // compared as text, so either change would make an unchanged user look new.
        QCOMPARE(text,
                 QByteArray(R"({"uid":42,"email":"a@b.c","expired_at":100,"invite_code":null,)"
                            R"("invite_link":null,"expired":false})"));
    }

    // Two refreshes out at once: whichever answer arrives last is what is
    // stored and shown, even one equal to the cache both started from.
    void overlappingRefreshesKeepTheLastAnswer_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("shows"); // after the cache shown by each refresh
        QTest::newRow("two new answers") << u"Osaka"_s << u"Seoul"_s << 2;
        // Tokyo equals the cache both refreshes began with but differs from the Osaka stored
        // meanwhile. It is shown only if the comparison uses the store as it is when the answer
        // arrives, not a copy from the start.
        QTest::newRow("back to the cached one") << u"Osaka"_s << u"Tokyo"_s << 2;
        // The second Osaka matches what the first one stored, so it adds no show.
        QTest::newRow("the same new answer twice") << u"Osaka"_s << u"Osaka"_s << 1;
    }
    void overlappingRefreshesKeepTheLastAnswer()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(int, shows);
        Rig<QList<Line>> rig(Settings::lines);
        QCoro::waitFor(m_prefs.store().set(Settings::lines,
                                           QString::fromUtf8(rig.refresh.encode(lines("Tokyo")))));
        auto a = rig.refresh.run();
        auto b = rig.refresh.run();
        // Both calls must be out before either is answered, or the second refresh would start from
        // the first one's result.
        QTRY_COMPARE_WITH_TIMEOUT(rig.service.calls, 2, 2000);
        QCOMPARE(rig.shown.size(), 2);
        rig.service.answer(0, lines(first.toUtf8().constData()));
        // Finishing the first run before answering the second fixes which answer comes last.
        QCoro::waitFor(std::move(a));
        rig.service.answer(1, lines(second.toUtf8().constData()));
        QCoro::waitFor(std::move(b));
        // Two shows come from the cache, the rest from the answers: 2 + 2 for two new answers, 2 +
        // 1 when both are the same.
        QCOMPARE(rig.shown.size(), 2 + shows);
        QCOMPARE(*rig.shown.last().first().name, second);
        QCOMPARE(m_prefs.store().get(Settings::lines)->toUtf8(),
                 rig.refresh.encode(lines(second.toUtf8().constData())));
    }

    void signedOutAsksNothingAndShowsNoBusy()
    {
        Rig<QList<Device>> rig(Settings::devices, {}, true);
        RecordingScreenContext screen;
        // Nobody answers the service here, so a call made by mistake would leave this wait
        // hanging.
        QCoro::waitFor(rig.refresh.run(&screen));
        QCOMPARE(rig.service.calls, 0);
        QCOMPARE(screen.busyShown, 0);
        QVERIFY(rig.shown.isEmpty()); // no cache, nothing to show without one
    }

    void busyIsHeldForTheCallOnly_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("answer") << false;
        QTest::newRow("failure") << true;
    }
    void busyIsHeldForTheCallOnly()
    {
        QFETCH(bool, fails);
        // The rig below asks only when signed in, so without this no call would go out.
        signIn();
        Rig<QList<Device>> rig(Settings::devices, {}, true);
        RecordingScreenContext screen;
        auto running = rig.refresh.run(&screen);
        QTRY_COMPARE_WITH_TIMEOUT(rig.service.calls, 1, 2000);
        QCOMPARE(screen.busyShown, 1);
        QCOMPARE(screen.busyHidden, 0);
        if (fails)
            rig.service.fail = true;
        else
            rig.service.answer(0, { device("1", "PC", "win") });
        // The wait must return normally on both paths: a failed call ends the run without its
        // exception coming through.
        QCoro::waitFor(std::move(running));
        QCOMPARE(screen.busyHidden, 1);
        // There is no cache in this test, so the answer is the sole thing that can be shown.
        QCOMPARE(rig.shown.size(), fails ? 0 : 1);
    }

    // Borrows the rig's service, list and owner but runs a refresh of its own, as the rig has no
    // way to pass a value for a missing cache.
    void absentCacheShowsWhatTheCallerChose()
    {
        Rig<UserInfo> rig(Settings::userInfo, [](const UserInfo& u) { return u.toCacheText(); });
        UserInfo empty;
        auto withDefault
            = std::make_unique<CachedRefresh<UserInfo>>(CachedRefresh<UserInfo>::Steps {
                .cache = Settings::userInfo,
                .call = [&rig] { return rig.service.call(); },
                .show = [&rig](const UserInfo& u) { rig.shown.append(u); },
                .shownWithoutCache = empty,
                .owner = &rig.owner,
            });
        // Set before the run, so the call throws at once instead of waiting for an answer.
        rig.service.fail = true;
        QCoro::waitFor(withDefault->run());
        // The chosen value is shown once, and the failed call neither repeats nor replaces it.
        QCOMPARE(rig.shown.size(), 1);
        QVERIFY(rig.shown.first() == empty);
    }

    // A screen closed while its call was out: the answer is still cached
    // for next time, but nothing is shown into the dead screen.
    void answerAfterTheOwnerIsGoneIsStoredNotShown()
    {
        GatedCalls<QList<Device>> service;
        // Held by pointer so that it can be destroyed in the middle of the call.
        auto owner = std::make_unique<QObject>();
        int shows = 0;
        CachedRefresh<QList<Device>> refresh({
            .cache = Settings::devices,
            .call = [&service] { return service.call(); },
            .show = [&shows](const QList<Device>&) { ++shows; },
            .owner = owner.get(),
        });
        auto running = refresh.run();
        QTRY_COMPARE_WITH_TIMEOUT(service.calls, 1, 2000);
        // The run is suspended in the call at this point, so the refresh has to notice the loss
        // when it resumes.
        owner.reset();
        service.answer(0, { device("1", "PC", "win") });
        QCoro::waitFor(std::move(running));
        QCOMPARE(shows, 0);
        QVERIFY(m_prefs.store().get(Settings::devices).has_value());
    }
    // A sign-out may run whole while the refresh waits for the store between
    // its answer and the write: the signed-out account's data must not come
    // back into the cache then, nor be shown.
    void signOutWhileTheStoreIsAwaitedLeavesNoCache()
    {
        signIn();
        GatedCalls<QList<Device>> service;
        AnswerGate storeGate;
        QObject owner;
        int shows = 0;
        CachedRefresh<QList<Device>> refresh({
            .cache = Settings::devices,
            .call = [&service] { return service.call(); },
            .show = [&shows](const QList<Device>&) { ++shows; },
            .onlyWhenSignedIn = true,
            .owner = &owner,
            .preferences = [&storeGate]() -> QCoro::Task<PreferencesStore*> {
                // The gate is captured by reference and used after the coroutine starts, so the
                // gate and the refresh holding this lambda must outlive the run.
                co_await storeGate.pass();
                co_return PreferencesStore::instance();
            },
        });
        auto running = refresh.run();
        QTRY_COMPARE_WITH_TIMEOUT(service.calls, 1, 2000);
        // Closed only once the call is out, so the run gets as far as asking the service and then
        // stops at its next request for the store.
        storeGate.hold();
        service.answer(0, { device("1", "PC", "win") });
        // Shows that the answer has been taken and the refresh is parked just before its write,
        // the one moment this test is about.
        QTRY_COMPARE_WITH_TIMEOUT(storeGate.waiting(), 1, 2000);
        QCoro::waitFor(Session::instance().signOut());
        // Confirms the cache is absent before the gate opens, so a value found later can only come
        // from the resumed refresh.
        QVERIFY(!m_prefs.store().get(Settings::devices).has_value());
        storeGate.release();
        QCoro::waitFor(std::move(running));
        QVERIFY(!m_prefs.store().get(Settings::devices).has_value());
        QCOMPARE(shows, 0);
    }
};

QTEST_GUILESS_MAIN(TestCachedRefresh)
#include "tst_cached_refresh.moc"
