/*
 * Runs the renewal page against a fake service and recording hooks, from the plan list to the
 * payment page. A typical test sets the fake's answers, calls makePage(), clicks through the
 * tiles, the renewal button and the method dialog, and then reads what the service, the hooks and
 * the screen context recorded. The fake's gate can hold a call open, so that the dialog, the
 * session or the page ends while the answer is still out.
 */
#include "l10n/S.h"
#include "pages/renewal/PaymentMethodDialog.h"
#include "pages/renewal/PaymentMethodRow.h"
#include "pages/renewal/PlanTile.h"
#include "pages/renewal/PlanTileFlow.h"
#include "pages/renewal/Renewal.h"
#include "prefs/PrefKeys.h"
#include "renewal/PlanList.h"
#include "session/Utils.h"
#include "support/FakeRenewalService.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kestro;
using namespace Qt::StringLiterals;
using test::FakeRenewalService;
using test::RecordingScreenContext;
using test::TestPreferences;

namespace {

QList<Plan> plans(int count)
{
    QList<Plan> list;
    for (int i = 0; i < count; ++i) {
        // The numbers follow from the position, so a test can tell which plan it got: the second
        // has pid 101, lifetime "2" and a price of 2000, which its tile reads as $20. No plan is
        // marked checked, so a first choice comes from the code under test.
        list.append({ .pid = 100 + i,
                      .lifetime = QString::number(i + 1),
                      .price = 1000.0 * (i + 1),
                      .timeunit = u"month"_s,
                      .currency = u"USD"_s,
                      .currencysymbol = u"$"_s,
                      .identity = {},
                      .checked = false });
    }
    return list;
}

QList<bool> drawnChosen(const Renewal& page)
{
    QList<bool> chosen;
    for (const PlanTile* tile : page.tiles().tiles())
        chosen.append(tile->isChecked());
    return chosen;
}

} // namespace

// The page's bindings: tiles to the plan list, "Renewal" to the purchase,
// the dialog's rows to the order, and the payment page to the browser.
class RenewalPageTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_prefs = std::make_unique<TestPreferences>();
        m_service = std::make_unique<FakeRenewalService>();
        m_opened.clear();
        m_routes.clear();
    }

    void cleanup()
    {
        // The page refers to the plan list and the service, and the list to the service, so they
        // go in that order. The page may be gone already; resetting an empty pointer does nothing.
        m_page.reset();
        m_plans.reset();
        m_service.reset();
        m_prefs.reset();
    }

    void withoutPlansOnlyTheStatementShows()
    {
        m_service->failPlans = true;
        makePage();
        QCOMPARE(m_page->tiles().tiles().size(), 0);
        QVERIFY(m_page->renewalButton().isHidden());
        auto* statement = m_page->findChild<QLabel*>(u"statement"_s);
        QVERIFY(statement->isVisible());
        QVERIFY(!statement->accessibleName().isEmpty());
        // The accessible name is what a screen reader speaks, so it must be plain text without
        // tags.
        QVERIFY(!statement->accessibleName().contains(u'<'));
    }

    void tilesShowTheListAndTheChoice()
    {
        m_service->planList = plans(6);
        makePage();
        QCOMPARE(m_page->tiles().tiles().size(), 6);
        QVERIFY(m_page->renewalButton().isVisible());
        // With six plans the fourth is chosen before any click.
        QCOMPARE(drawnChosen(*m_page), (QList<bool> { false, false, false, true, false, false }));
        PlanTile* second = m_page->tiles().tiles().at(1);
        QCOMPARE(second->accessibleName(), u"$20 2 "_s + S::current().month());
        // A fifth of the window's width.
        QCOMPARE(second->width(), qMax(96, m_page->window()->width() / 5));
        QTest::mouseClick(second, Qt::LeftButton);
        QCOMPARE(drawnChosen(*m_page), (QList<bool> { false, true, false, false, false, false }));
    }

    void signedOutRenewalOpensSignIn()
    {
        m_service->planList = plans(4);
        makePage();
        m_page->renewalButton().click();
        // The route is polled for first; by then the purchase has been turned away, and the
        // methods were not asked for.
        QTRY_COMPARE(m_routes, QStringList { u"/sign_in"_s });
        QCOMPARE(m_service->methodCalls, 0);
        QCOMPARE(m_screen.messages, QStringList { S::current().please_login_first() });
        QVERIFY(!m_page->methodDialog());
    }

    // Choose the second plan, a method, and the payment page opens.
    void purchaseOpensThePaymentPage()
    {
        m_prefs->signIn();
        m_service->planList = plans(4);
        m_service->methods = { { .name = u"Alipay"_s, .pm = u"alipay"_s },
                               { .name = u"Paid by carrier pigeon"_s, .pm = u"pigeon"_s } };
        m_service->orderAnswer.payUrl = u"https://pay.example/order/7"_s;
        makePage();
        QTest::mouseClick(m_page->tiles().tiles().at(1), Qt::LeftButton);
        m_page->renewalButton().click();
        QTRY_VERIFY(m_page->methodDialog());
        // QPointer turns null when the dialog is deleted, so !dialog below tests its deletion and
        // not just that it closed.
        QPointer<PaymentMethodDialog> dialog = m_page->methodDialog();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->accessibleName(), S::current().select_payment_method());
        QCOMPARE(dialog->rows().size(), 2);
        QCOMPARE(dialog->rows().at(0)->accessibleName(), S::current().Alipay());
        // A name the catalogue does not know reads as sent.
        QCOMPARE(dialog->rows().at(1)->accessibleName(), u"Paid by carrier pigeon"_s);

        // Under 10017 the order reaches the service but the dialog stays; under 200 the page opens
        // and the dialog goes. The fake's payUrl is the same for both tries, so a page opened by
        // the first would leave two entries in m_opened and fail the comparison.
        m_service->orderCode = 10017;
        dialog->rows().at(1)->click();
        QTRY_COMPARE(m_service->orders.size(), 1);
        QVERIFY(dialog->isVisible()); // for another try
        m_service->orderCode = 200;
        dialog->rows().at(1)->click();
        QTRY_COMPARE(m_opened, QList<QUrl> { QUrl(u"https://pay.example/order/7"_s) });
        QTRY_VERIFY(!dialog);
        QCOMPARE(m_service->orders.last().pid, 101);
        QCOMPARE(m_service->orders.last().pm, u"pigeon"_s);
    }

    void aPressOnTheWindowClosesTheDialog()
    {
        m_prefs->signIn();
        m_service->planList = plans(4);
        makePage();
        m_page->renewalButton().click();
        QTRY_VERIFY(m_page->methodDialog());
        QPointer<PaymentMethodDialog> dialog = m_page->methodDialog();
        QCOMPARE(dialog->rows().size(), 0); // an empty list still opens the dialog
        QSignalSpy clicked(m_page->tiles().tiles().at(0), &PlanTile::clicked);
        // The click is sent to the tile directly, so the dialog has to take it before the tile
        // does.
        QTest::mouseClick(m_page->tiles().tiles().at(0), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        QCOMPARE(clicked.count(), 0); // the press went to the dialog, not the tile
    }

    // The order's answer belongs to the page, not to the dialog it was
    // chosen in: a press on the window closes and deletes the dialog while
    // the service is still creating the order, and the payment page must
    // open all the same, once.
    void anOrderOutlivesItsDialog()
    {
        m_prefs->signIn();
        m_service->planList = plans(4);
        m_service->methods = { { .name = u"Alipay"_s, .pm = u"alipay"_s } };
        m_service->orderAnswer.payUrl = u"https://pay.example/order/8"_s;
        makePage();
        m_page->renewalButton().click();
        QTRY_VERIFY(m_page->methodDialog());
        QPointer<PaymentMethodDialog> dialog = m_page->methodDialog();
        QTRY_VERIFY(dialog->isVisible());

        // Held once the dialog is open, since the methods call passes through the same gate.
        m_service->gate.hold();
        dialog->rows().at(0)->click();
        QTRY_COMPARE(m_service->gate.waiting(), 1);
        QTest::mouseClick(m_page->tiles().tiles().at(0), Qt::LeftButton);
        QTRY_VERIFY(!dialog);
        m_service->gate.release();
        QTRY_COMPARE(m_opened, QList<QUrl> { QUrl(u"https://pay.example/order/8"_s) });
        // The check above passes as soon as one page opens; this wait lets a second one show up.
        QTest::qWait(50);
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_screen.busyShown, m_screen.busyHidden);
    }

    // The session or the page ends while a call of the purchase is out: the
    // late answer stores nothing, opens nothing, shows nothing.
    void aPurchaseEndsWithItsSession_data()
    {
        QTest::addColumn<bool>("orderOut"); // else the methods are out
        QTest::addColumn<QString>("end");
        for (const bool orderOut : { false, true }) {
            const char* call = orderOut ? "order" : "methods";
            for (const char* end : { "sign-out", "page gone" })
                QTest::addRow("%s, %s", call, end) << orderOut << QString::fromLatin1(end);
        }
    }

    void aPurchaseEndsWithItsSession()
    {
        QFETCH(bool, orderOut);
        QFETCH(QString, end);
        m_prefs->signIn();
        m_service->planList = plans(4);
        m_service->methods = { { .name = u"Alipay"_s, .pm = u"alipay"_s } };
        m_service->orderAnswer.payUrl = u"https://pay.example/order/9"_s;
        makePage();
        // The gate is shut either after the dialog opens or before the button is pressed, which
        // decides whether the order or the methods call gets stuck.
        if (orderOut) {
            m_page->renewalButton().click();
            QTRY_VERIFY(m_page->methodDialog());
            m_service->gate.hold();
            m_page->methodDialog()->rows().at(0)->click();
        } else {
            m_service->gate.hold();
            m_page->renewalButton().click();
        }
        QTRY_COMPARE(m_service->gate.waiting(), 1);
        const int messages = m_screen.messages.size();

        // The ending is complete before the gate opens, so the answer arrives when the session or
        // the page is already gone.
        if (end == u"sign-out") {
            QCoro::waitFor(Utils::logout());
        } else {
            m_page.reset();
        }
        m_service->gate.release();
        // Nothing is expected to happen, so there is no condition to poll for; the late answer
        // gets 100 ms to show an effect.
        QTest::qWait(100);
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_screen.messages.size(), messages);
        QCOMPARE(m_screen.busyShown, m_screen.busyHidden);
        if (m_page)
            QTRY_VERIFY(!m_page->methodDialog()); // also the one open at sign-out
        // With the order out, the methods had already been answered in a live session, so stored
        // methods would prove nothing there.
        if (!orderOut) {
            QVERIFY(!m_prefs->store().getString(PrefKeys::pref_api_user_payment_methods));
        }
    }

    void iconsOnlyFromValidPictures()
    {
        PaymentMethodRow row(u"Alipay"_s);
        // Markup cut off before its end and 5000 zero bytes are both refused and leave the row
        // without an icon.
        row.setIconData("<svg><script>alert(1)</script");
        QVERIFY(!row.hasIcon());
        row.setIconData(QByteArray(5000, '\0'));
        QVERIFY(!row.hasIcon());
        row.setIconData("<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
                        "<rect width='8' height='8' fill='#ff0000'/></svg>");
        QVERIFY(row.hasIcon());
        row.resize(300, PaymentMethodRow::kHeight);

        // Drawn from the picture rendered when the bytes came, however often
        // the row is painted: outside SVG is not parsed and drawn each time.
        const qint64 rendered = row.iconPicture().cacheKey();
        const QImage first = row.grab().toImage();
        row.grab();
        QCOMPARE(row.iconPicture().cacheKey(), rendered);
        // The icon starts 16 px from the left and is centred vertically; its middle must show the
        // SVG's red fill.
        const QPoint iconMiddle(16 + PaymentMethodRow::kIconSide / 2,
                                PaymentMethodRow::kHeight / 2);
        QCOMPARE(first.pixelColor(iconMiddle), QColor(Qt::red));
    }

private:
    // Call this after the fake's answers and the sign-in are set, since the plans are fetched
    // before it returns. The hooks record in m_opened and m_routes, so no browser or other page
    // opens.
    void makePage()
    {
        m_plans = std::make_unique<PlanList>(*m_service);
        m_page = std::make_unique<Renewal>(
            *m_plans, *m_service, &m_screen,
            Renewal::Hooks {
                .openUrl =
                    [this](const QUrl& url) {
                        m_opened.append(url);
                        return true;
                    },
                .openRoute = [this](const QString& route) { m_routes.append(route); },
            });
        m_page->resize(800, 700);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QTRY_COMPARE(m_service->planCalls, 1);
        // Shown once the fresh list is stored.
        QTRY_COMPARE(m_page->tiles().tiles().size(),
                     m_service->failPlans ? 0 : m_service->planList.size());
    }

    std::unique_ptr<TestPreferences> m_prefs;
    std::unique_ptr<FakeRenewalService> m_service;
    // Not renewed by init(): its messages and counts add up over the tests, so
    // aPurchaseEndsWithItsSession() compares them with an earlier count, or shown with hidden.
    RecordingScreenContext m_screen;
    std::unique_ptr<PlanList> m_plans;
    std::unique_ptr<Renewal> m_page;
    QList<QUrl> m_opened;
    QStringList m_routes;
};

QTEST_MAIN(RenewalPageTest)
#include "tst_renewal_page.moc"
