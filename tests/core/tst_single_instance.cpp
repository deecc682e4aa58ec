#include "core/SingleInstance.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kestro;

Q_DECLARE_METATYPE(kestro::OsKind)

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void namePerSystem_data()
    {
        QTest::addColumn<OsKind>("os");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        QTest::newRow("linux") << OsKind::Linux << "kim"
                               << "/run/user/1000/kestro.instance";
        QTest::newRow("macOS") << OsKind::MacOS << "kim"
                               << "/run/user/1000/kestro.instance";
        QTest::newRow("windows") << OsKind::Windows << "kim"
                                 << "kestro-kim";
        QTest::newRow("windows, name with pipe syntax") << OsKind::Windows << "CORP\\kim lee"
                                                        << "kestro-CORP_kim_lee";
        QTest::newRow("windows, no name") << OsKind::Windows << ""
                                          << "kestro-user";
    }
    void namePerSystem()
    {
        QFETCH(OsKind, os);
        QFETCH(QString, user);
        QFETCH(QString, name);
        QCOMPARE(SingleInstance::serverName(os, QStringLiteral("/run/user/1000"), user), name);
    }

    // The second start finds the first, asks for its window and ends; with
    // nobody running, or only a crashed client's socket left, it becomes
    // the running one.
    void secondStartShowsTheFirst()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("kestro.instance"));
        QFile stale(name); // what a crashed client leaves
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();

        SingleInstance first(name);
        QVERIFY(!first.askRunningClientToShow(200));
        QVERIFY(first.listen());
        QSignalSpy shown(&first, &SingleInstance::showRequested);

        SingleInstance second(name);
        QVERIFY(second.askRunningClientToShow());
        QVERIFY(shown.wait(2000));
        QCOMPARE(shown.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
