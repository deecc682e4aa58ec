/*
 * Checks which redirect targets ReplyGuard::mayRedirect accepts under SameOrigin and under AnyWeb.
 * The data function lists a rule, the address redirected from, the address redirected to and the
 * expected verdict; QTest then runs the test function once for each row. The addresses are only
 * compared, so no server or GUI application is needed.
 */
#include "util/ReplyGuard.h"

#include <QTest>
#include <QUrl>

using namespace kestro;
using namespace Qt::StringLiterals;

// Makes the enum known to Qt's meta-type system, through which addColumn() and QFETCH handle the
// column's type.
Q_DECLARE_METATYPE(kestro::ReplyGuard::Redirects)

// Where a redirect may lead. The exchanges themselves are tested with the
// clients that use the guard (the API channel, the update check, icons).
class ReplyGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void mayRedirect_data()
    {
        // Each row below must give its values in this column order, and QFETCH finds them again by
        // these names.
        QTest::addColumn<ReplyGuard::Redirects>("rule");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("allowed");

        using enum ReplyGuard::Redirects;
        QTest::newRow("same origin, other path") << SameOrigin << u"http://a.example:5087/x"_s
                                                 << u"http://a.example:5087/y?q=1"_s << true;
        // 443 is what https uses when no port is written, so both addresses have one origin
        // although their texts differ.
        QTest::newRow("default port written out")
            << SameOrigin << u"https://a.example/x"_s << u"https://a.example:443/y"_s << true;
        QTest::newRow("host in another case")
            << SameOrigin << u"http://a.example/x"_s << u"http://A.Example/y"_s << true;
        QTest::newRow("other host")
            << SameOrigin << u"http://a.example/x"_s << u"http://b.example/x"_s << false;
        QTest::newRow("subdomain")
            << SameOrigin << u"http://a.example/x"_s << u"http://evil.a.example/x"_s << false;
        QTest::newRow("other port")
            << SameOrigin << u"http://a.example:5087/x"_s << u"http://a.example:5088/x"_s << false;
        // The scheme is part of the origin, so even a step up to https is refused here; AnyWeb
        // accepts the same step below.
        QTest::newRow("http up to https")
            << SameOrigin << u"http://a.example/x"_s << u"https://a.example/x"_s << false;
        QTest::newRow("not the web")
            << SameOrigin << u"http://a.example/x"_s << u"file:///etc/passwd"_s << false;

        // Under AnyWeb the host is free, but the target must still be http or https, and https
        // must not fall back to http.
        QTest::newRow("CDN") << AnyWeb << u"https://a.example/i.svg"_s
                             << u"https://cdn.example/i.svg"_s << true;
        QTest::newRow("any web: http up to https")
            << AnyWeb << u"http://a.example/x"_s << u"https://cdn.example/x"_s << true;
        QTest::newRow("https down to http")
            << AnyWeb << u"https://a.example/x"_s << u"http://a.example/x"_s << false;
        QTest::newRow("ftp") << AnyWeb << u"http://a.example/x"_s << u"ftp://a.example/x"_s
                             << false;
        QTest::newRow("data") << AnyWeb << u"http://a.example/x"_s << u"data:,hello"_s << false;
    }

    void mayRedirect()
    {
        QFETCH(ReplyGuard::Redirects, rule);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, allowed);
        QCOMPARE(ReplyGuard::mayRedirect(rule, QUrl(from), QUrl(to)), allowed);
    }
};

QTEST_GUILESS_MAIN(ReplyGuardTest)
#include "tst_reply_guard.moc"
