#pragma once

#include "connection/Connection.h"
#include "prefs/PrefKeys.h"
#include "support/FakeLineService.h"
#include "support/FakeSystemProxy.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QCoroTask>
#include <QTest>

namespace kestro::test {

// A home screen's state over fakes: lines and connect answers come from the
// test, the "core" is a shell that swallows its input and stays alive, and
// the system proxy is a recording fake.
struct HomeRig
{
    explicit HomeRig(TestPreferences& prefs)
        : service(new FakeLineService)
        , state(std::unique_ptr<LineService>(service), platform(), prefs.source(), &context)
    {
    }

    CoreLauncher::Platform platform()
    {
        return { OsKind::Linux,
                 [](bool) {
                     return CoreCommand { QStringLiteral("/bin/sh"),
                                          { QStringLiteral("-c"),
                                            QStringLiteral("cat > /dev/null; exec sleep 30") } };
                 },
                 &proxy,
                 nullptr,
                 QString(),
                 {} }; // no port check: the fake core binds nothing
    }

    static void signIn(TestPreferences& prefs)
    {
        PreferencesStore& s = prefs.store();
        QCoro::waitFor(s.setString(PrefKeys::pref_api_user_email, QStringLiteral("a@b.c")));
        QCoro::waitFor(s.setString(PrefKeys::pref_api_user_token, QStringLiteral("t")));
    }

    static Line line(const QString& lid, const QString& name, const QString& country,
                     std::optional<qint64> type, std::optional<bool> online)
    {
        Line l;
        l.lid = lid;
        l.name = name;
        l.country = country;
        l.type = type;
        l.online = online;
        return l;
    }

    // Signed in, asks the fake service for `lines` and waits until they show.
    bool loadLines(TestPreferences& prefs, const QList<Line>& lines)
    {
        signIn(prefs);
        service->linesAnswer.code = 200;
        service->linesAnswer.entities = lines;
        QCoro::waitFor(state.lines().initLines());
        return QTest::qWaitFor(
            [&] { return state.lines().model().rowCount() == static_cast<int>(lines.size()); });
    }

    FakeSystemProxy proxy;
    RecordingScreenContext context;
    FakeLineService* service; // owned by the state
    Connection state;
};

} // namespace kestro::test
