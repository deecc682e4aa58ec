// The page table, the table of pushed screens and the route table made from
// them: every declared screen opens by its path as itself, and the names the
// rest of the client opens screens by are there.
#include "app/Routes.h"
#include "app/ShellPages.h"
#include "core/AppCore.h"
#include "l10n/S.h"
#include "locale/LanguageList.h"
#include "support/FakeSystemFacts.h"
#include "support/TestPreferences.h"

#include <QFile>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

class TestRoutes : public QObject
{
    Q_OBJECT

    // The class of the screen a builder makes; empty when it makes none.
    QString builtClass(const ScreenBuilder& build)
    {
        if (!build)
            return {};
        std::unique_ptr<QWidget> screen(build(m_core, nullptr));
        return screen ? QString::fromLatin1(screen->metaObject()->className()) : QString();
    }

    QStringList pageClasses()
    {
        QStringList classes;
        for (const ShellPage& page : shellPages())
            classes << builtClass(page.build);
        return classes;
    }

    TestPreferences m_prefs;
    FakeSystemFacts m_facts;
    AppCore m_core { AppCore::Seams { &m_facts, {}, {}, {} } };

private slots:
    void initTestCase() { S::load(LanguageList::localeAt(0)); }

    void routesAreThePagesRoutesThenThePushedScreens()
    {
        QStringList expected;
        for (const ShellPage& page : shellPages()) {
            if (!page.route.isEmpty())
                expected << page.route;
        }
        for (const RouteItem& screen : pushedScreens())
            expected << screen.path;
        QStringList paths;
        for (const RouteItem& item : routes())
            paths << item.path;
        QCOMPARE(paths, expected);
        // A second entry with a path already taken would never open.
        QCOMPARE(QSet<QString>(paths.cbegin(), paths.cend()).size(), paths.size());
        for (const QString& path : paths)
            QVERIFY2(path.size() > 1 && path.startsWith(u'/'), qPrintable(path));
        // A page without a route is reached by no path, the empty one included.
        QVERIFY(!routeBuilder(QString()));
        QVERIFY(!routeBuilder(QStringLiteral("/nowhere")));
    }

    void everyPageOpensAsItselfByItsRoute()
    {
        const QStringList classes = pageClasses();
        // A page listed twice would be two of the same page in the sidebar.
        QCOMPARE(QSet<QString>(classes.cbegin(), classes.cend()).size(), classes.size());
        for (int i = 0; i < shellPages().size(); ++i) {
            const ShellPage& page = shellPages().at(i);
            QVERIFY2(!classes.at(i).isEmpty(), qPrintable(page.titleKey));
            QVERIFY2(QFile::exists(page.iconPath()), qPrintable(page.iconPath()));
            QVERIFY2(!S::lookup(page.titleKey, QString()).isEmpty(), qPrintable(page.titleKey));
            if (!page.route.isEmpty())
                QCOMPARE(builtClass(routeBuilder(page.route)), classes.at(i));
        }
    }

    void everyPushedScreenOpensFreshByItsRoute()
    {
        const QStringList pages = pageClasses();
        QVERIFY(!pushedScreens().isEmpty());
        for (const RouteItem& screen : pushedScreens()) {
            const ScreenBuilder build = routeBuilder(screen.path);
            QVERIFY2(build, qPrintable(screen.path));
            // Each opening gets a screen of its own, which its close deletes.
            std::unique_ptr<QWidget> first(build(m_core, nullptr));
            std::unique_ptr<QWidget> second(build(m_core, nullptr));
            QVERIFY(first && second && first != second);
            const QString built = QString::fromLatin1(first->metaObject()->className());
            QCOMPARE(builtClass(screen.builder), built);
            // Pushed, a page would be a second copy beside the one the window keeps.
            QVERIFY2(!pages.contains(built), qPrintable(built));
        }
    }

    // The paths screens open each other by; a screen that moves between the
    // tables, or a path spelled differently, breaks the screens that open it.
    void namedRoutes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("isPage");
        QTest::newRow("home") << u"/home"_s << u"kestro::Home"_s << true;
        QTest::newRow("account") << u"/account"_s << u"kestro::Account"_s << true;
        QTest::newRow("sign in") << u"/sign_in"_s << u"kestro::SignIn"_s << false;
        QTest::newRow("sign up") << u"/sign_up"_s << u"kestro::SignUp"_s << false;
        QTest::newRow("change password")
            << u"/change_password"_s << u"kestro::ChangePassword"_s << false;
        QTest::newRow("reset password")
            << u"/reset_password"_s << u"kestro::ResetPassword"_s << false;
        QTest::newRow("setting") << u"/setting"_s << u"kestro::Setting"_s << true;
        QTest::newRow("devices") << u"/devices"_s << u"kestro::Devices"_s << true;
        QTest::newRow("about") << u"/about"_s << u"kestro::About"_s << true;
    }
    void namedRoutes()
    {
        QFETCH(QString, path);
        QFETCH(QString, screen);
        QFETCH(bool, isPage);
        QCOMPARE(builtClass(routeBuilder(path)), screen);
        bool inPageTable = false;
        for (const ShellPage& page : shellPages())
            inPageTable = inPageTable || page.route == path;
        QCOMPARE(inPageTable, isPage);
    }

    // The sidebar's entries in their order, as the rest of the client and
    // its users know them; a page added after them changes none of these.
    void sidebarEntries_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("titleKey");
        QTest::addColumn<QString>("screen");
        QTest::newRow("home") << 0 << u"Home"_s << u"kestro::Home"_s;
        QTest::newRow("account") << 1 << u"Account"_s << u"kestro::Account"_s;
        QTest::newRow("renewal") << 2 << u"Renewal"_s << u"kestro::Renewal"_s;
        QTest::newRow("devices") << 3 << u"Devices"_s << u"kestro::Devices"_s;
        QTest::newRow("setting") << 4 << u"Setting"_s << u"kestro::Setting"_s;
        QTest::newRow("about") << 5 << u"About"_s << u"kestro::About"_s;
    }
    void sidebarEntries()
    {
        QFETCH(int, index);
        QFETCH(QString, titleKey);
        QFETCH(QString, screen);
        QVERIFY(index < shellPages().size());
        const ShellPage& page = shellPages().at(index);
        QCOMPARE(page.titleKey, titleKey);
        QCOMPARE(builtClass(page.build), screen);
    }
};

QTEST_MAIN(TestRoutes)
#include "tst_routes.moc"
