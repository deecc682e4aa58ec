// Idle wake-ups on every page in every state a user leaves the client in:
// signed out, signed in, connected and disconnected again. For each page it
// lets the page settle, then counts the timer and repaint events of the whole
// process; an idle client should have none, since anything counted is
// something polling or animating with nobody looking. The same count then
// runs once more after a minute without input. Runs the client against
// the reference service, a line server and the real core; run through
// bench/idle.sh, which gives it a display, a session bus and its own network.
#include "app/MyApp.h"
#include "app/shell/Base.h"
#include "connection/Connection.h"
#include "connection/controller/ConnectionState.h"
#include "core/AppCore.h"
#include "locale/CurrentLocale.h"
#include "pages/home/ConnectButton.h"
#include "pages/home/Home.h"
#include "pages/home/LinePickerPanel.h"
#include "pages/home/LineSelectorButton.h"
#include "sidebar/CollapsibleSidebar.h"
#include "support/ApiTestEnvironment.h"
#include "support/ServiceWithLineServer.h"
#include "support/TestPreferences.h"
#include "widgets/BusyIndicator.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <cstdio>
#include <functional>

using namespace kestro;
using namespace kestro::test;

namespace {

constexpr int kSettleMs = 3000;
constexpr int kCountMs = 5000;
// Qt ages its pixmap cache every 30 s while it holds pixmaps; a minute
// untouched empties it and that clock stops too.
constexpr int kUntouchedMs = 65000;
const QString kEmail = QStringLiteral("idle@kestro.test");
const QString kPassword = QStringLiteral("idle-secret-1");

// Counts, per receiving class, the events that mean the process woke up.
class WakeUpCounter : public QObject
{
public:
    bool counting = false;
    QMap<QString, int> byReceiver;

    int total() const
    {
        int sum = 0;
        for (const int n : byReceiver)
            sum += n;
        return sum;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (counting
            && (event->type() == QEvent::Timer || event->type() == QEvent::UpdateRequest
                || event->type() == QEvent::Paint)) {
            const QString kind = event->type() == QEvent::Timer ? QStringLiteral("timer")
                                                                : QStringLiteral("paint");
            ++byReceiver[kind + QLatin1Char(' ')
                         + QString::fromLatin1(watched->metaObject()->className())];
        }
        return QObject::eventFilter(watched, event);
    }
};

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

void click(QWidget* widget)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (const QString missing = ServiceWithLineServer::missingPrerequisite(); !missing.isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(missing));
        return 2;
    }
    ServiceWithLineServer far(QStringLiteral("127.0.0.1"), ApiTestEnvironment::kEntry0Port);
    if (!far.errorText().isEmpty()) {
        std::fprintf(stderr, "cannot run: %s\n", qPrintable(far.errorText()));
        return 2;
    }
    far.service().dev(
        "POST", QStringLiteral("/dev/user"),
        QStringLiteral(R"({"email": "%1", "password": "%2"})").arg(kEmail, kPassword).toUtf8());
    TestPreferences prefs;

    CurrentLocale locale;
    MyApp root(app, locale);
    root.start();
    Base& base = *root.mainWindow();
    if (!waitUntil([&base] { return base.isInitialized(); }, 15000)) {
        std::fprintf(stderr, "start-up did not finish\n");
        return 1;
    }
    auto& home = *qobject_cast<Home*>(base.page(0));

    WakeUpCounter counter;
    app.installEventFilter(&counter);
    int worst = 0;
    const auto measure = [&](const char* state) {
        const int pages = base.pages().count();
        for (int i = 0; i < pages; ++i) {
            base.sidebar().pressItem(i);
            QTest::qWait(kSettleMs);
            counter.byReceiver.clear();
            counter.counting = true;
            QTest::qWait(kCountMs);
            counter.counting = false;
            QStringList detail;
            for (auto it = counter.byReceiver.cbegin(); it != counter.byReceiver.cend(); ++it)
                detail << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
            std::printf("idle_wakeups %-26s page %d: %3d  %s\n", state, i, counter.total(),
                        qPrintable(detail.join(QStringLiteral(", "))));
            std::fflush(stdout);
            worst = std::max(worst, counter.total());
        }
        base.sidebar().pressItem(0);
    };

    measure("signed-out");

    // Signing in as a user does: the line selector asks for it.
    click(&home.lineSelector());
    if (!waitUntil([&base] { return base.topScreen() != nullptr; }, 5000))
        return 1;
    auto* email = base.topScreen()->findChild<QLineEdit*>(QStringLiteral("email"));
    auto* password = base.topScreen()->findChild<QLineEdit*>(QStringLiteral("password"));
    auto* signIn = base.topScreen()->findChild<QPushButton*>(QStringLiteral("sign_in_button"));
    if (!email || !password || !signIn)
        return 1;
    email->setText(kEmail);
    password->setText(kPassword);
    click(signIn);
    Connection& connection = root.core().connection();
    if (!waitUntil(
            [&] {
                return base.pushedCount() == 0 && connection.lines().model().rowCount() > 0
                    && !base.busyIndicator().isVisible();
            },
            15000)) {
        std::fprintf(stderr, "sign-in did not finish\n");
        return 1;
    }
    measure("signed-in");

    // Picking a line connects through it.
    click(&home.lineSelector());
    auto* list = home.picker().findChild<QAbstractItemView*>(QStringLiteral("lineList"));
    if (!list)
        return 1;
    waitUntil([&home] { return home.picker().isOpen(); }, 3000);
    QTest::qWait(500);
    const QModelIndex first = list->model()->index(0, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).center());
    if (!waitUntil([&home] { return home.connectButton().state() == ConnectionState::Connected; },
                   15000)) {
        std::fprintf(stderr, "did not connect\n");
        return 1;
    }
    measure("signed-in-connected");

    click(&home.connectButton());
    if (!waitUntil(
            [&home] { return home.connectButton().state() == ConnectionState::Disconnected; },
            10000)) {
        std::fprintf(stderr, "did not disconnect\n");
        return 1;
    }
    measure("signed-in-disconnected");
    std::printf("idle_wakeups_worst_page %d\n", worst);

    QTest::qWait(kUntouchedMs);
    counter.byReceiver.clear();
    counter.counting = true;
    QTest::qWait(kCountMs);
    counter.counting = false;
    std::printf("idle_wakeups_after_a_minute_untouched %d\n", counter.total());
    return 0;
}
