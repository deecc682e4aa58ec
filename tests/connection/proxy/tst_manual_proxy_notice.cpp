// What a user of a desktop without a system proxy is told, without a window:
// once per installation, in every language, with the address to copy.
#include "connection/proxy/ManualProxyNotice.h"
#include "l10n/S.h"
#include "locale/LanguageList.h"
#include "prefs/Settings.h"
#include "support/TestPreferences.h"

#include <QRegularExpression>
#include <QTest>

using namespace kestro;
using namespace kestro::test;
using namespace Qt::StringLiterals;

class TestManualProxyNotice : public QObject
{
    Q_OBJECT
private:
    TestPreferences m_prefs;

private slots:
    void init() { m_prefs.reset(); }
    void cleanup() { S::load(LanguageList::localeAt(0)); }

    void claimedOncePerInstallation()
    {
        ManualProxyNotice notice;
        QVERIFY(QCoro::waitFor(notice.claim()));
        QCOMPARE(m_prefs.store().getInt(Settings::manualProxyNoticeShown.key), 1);
        QVERIFY(!QCoro::waitFor(notice.claim()));

        // The next run of the client reads it back.
        m_prefs.restart();
        ManualProxyNotice nextRun;
        QVERIFY(!QCoro::waitFor(nextRun.claim()));
    }

    // Two connects in a row, the first claim's write still out: one notice.
    void overlappingClaimsShowOnce()
    {
        ManualProxyNotice notice;
        QCoro::Task<bool> first = notice.claim();
        QCoro::Task<bool> second = notice.claim();
        const bool a = QCoro::waitFor(std::move(first));
        const bool b = QCoro::waitFor(std::move(second));
        QVERIFY(a != b);
    }

    void copiesTheHttpAddress()
    {
        QStringList copied;
        const ManualProxyNotice notice({}, [&copied](const QString& text) { copied << text; });
        QCOMPARE(notice.copyAddress(), S::current().copy_successfully());
        QCOMPARE(copied, QStringList { u"127.0.0.1:10809"_s });
    }

    void textInEveryLanguage_data()
    {
        QTest::addColumn<int>("language");
        for (int index = 0; index < LanguageList::kCount; ++index)
            QTest::newRow(qPrintable(LanguageList::localeAt(index).toString())) << index;
    }
    void textInEveryLanguage()
    {
        QFETCH(int, language);
        S::load(LanguageList::localeAt(language));
        const QString message = ManualProxyNotice::message();
        QVERIFY(message.contains(u"127.0.0.1:10809"_s));
        QVERIFY(message.contains(u"127.0.0.1:10808"_s));
        // The modes and the settings row are named as the settings page names them.
        QVERIFY(message.contains(S::current().adapter_tunnel()));
        QVERIFY(message.contains(S::current().Interface_mode()));
        QVERIFY2(!message.contains(QRegularExpression(u"%\\d"_s)), qPrintable(message));
        QVERIFY(!ManualProxyNotice::title().isEmpty());
        if (language != 0)
            QVERIFY(ManualProxyNotice::title() != u"Set the proxy in your applications"_s);
    }
};

QTEST_GUILESS_MAIN(TestManualProxyNotice)
#include "tst_manual_proxy_notice.moc"
