// Renders every page of the main window, and the screens pushed over it, in
// each interface language to PNG files, so a reviewer can see the whole
// interface at once. Runs offscreen: scripts/screenshots.sh.
#include "account/ApiAccountFormService.h"
#include "app/MyApp.h"
#include "app/Routes.h"
#include "app/ShellPages.h"
#include "app/shell/Base.h"
#include "locale/CurrentLocale.h"
#include "locale/LanguageList.h"
#include "pages/about/UpdateDialog.h"
#include "pages/account/Account.h"
#include "pages/account/NoticeEntry.h"
#include "pages/account/ReferralDialog.h"
#include "pages/home/ManualProxyBanner.h"
#include "pages/renewal/PaymentMethodDialog.h"
#include "pages/renewal/Renewal.h"
#include "pages/sign_in/SignInForm.h"
#include "shared/AppVersion.h"
#include "sidebar/CollapsibleSidebar.h"
#include "update/UpdateDecision.h"
#include "widgets/MessageBar.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

using namespace kestro;

namespace {

int pageIndex(const QString& titleKey)
{
    const QList<ShellPage>& pages = shellPages();
    for (int i = 0; i < pages.size(); ++i) {
        if (pages.at(i).titleKey == titleKey)
            return i;
    }
    return 0;
}

// The update dialog over the window, as each check opens it: optional from
// the About page (title with the version name), mandatory at start-up.
int updateDialogs(Base* base, const QString& prefix)
{
    const auto release = [](qint64 force) {
        return UpdateItem { .version = 2,
                            .name = QStringLiteral("1.1.0"),
                            .force = force,
                            .url = QStringLiteral("https://download.example/"),
                            .msg = QStringLiteral("Faster connects, a clearer line list and "
                                                  "fixes for waking from sleep.") };
    };
    const Update document { .windows = release(0), .mac = release(1) };
    const struct
    {
        OsKind os;
        UpdateCheckVariant variant;
        const char* name;
    } cases[] = {
        { OsKind::Windows, UpdateCheckVariant::About, "update-dialog-optional" },
        { OsKind::MacOS, UpdateCheckVariant::StartUp, "update-dialog-forced" },
    };
    int written = 0;
    for (const auto& shot : cases) {
        const UpdateOffer offer
            = decideUpdate(document, shot.os, QStringLiteral("1"), shot.variant);
        UpdateDialog* dialog
            = UpdateDialog::present(offer, base, nullptr, [](const QUrl&) { return true; });
        QTest::qWait(100);
        // The dialog is a window of its own: draw it where it stands over the main one.
        QPixmap picture = base->grab();
        const QPixmap box = dialog->grab();
        QPainter painter(&picture);
        painter.drawPixmap(dialog->geometry().topLeft() - base->geometry().topLeft(), box);
        painter.end();
        written += picture.save(prefix + QLatin1String(shot.name) + QStringLiteral(".png"));
        dialog->close();
        QTest::qWait(50);
    }
    return written;
}

// The account and devices pages as a signed-in user sees them: the card, a
// notice opened, the referral dialog, the device rows. Needs the reference
// service (scripts/screenshots.sh starts it); without it nothing is written.
// The renewal page at a large window size, and its payment method dialog
// (its icons come from the reference service).
int renewalScreens(Base* base, const QString& prefix)
{
    int written = 0;
    base->sidebar().pressItem(pageIndex(QStringLiteral("Renewal")));
    auto* renewal = base->findChild<Renewal*>();
    if (!renewal)
        return 0;
    const QSize minimum = base->size();
    base->resize(1280, 900);
    QTest::qWait(650);
    written += base->grab().save(prefix + QStringLiteral("renewal-large.png"));
    base->resize(minimum);
    QTest::qWait(100);
    renewal->renewalButton().click();
    QTest::qWait(1200); // the methods, then their icons
    if (PaymentMethodDialog* dialog = renewal->methodDialog()) {
        written += dialog->grab().save(prefix + QStringLiteral("payment-method-dialog.png"));
        dialog->reject();
    }
    return written;
}

int signedInScreens(Base* base, CurrentLocale& locale, const QString& outDir)
{
    SignInForm form;
    form.setEmail(QStringLiteral("demo@kestro.test"));
    form.setPassword(QStringLiteral("demo1234"));
    ApiAccountFormService service(&base->screenContext());
    if (QCoro::waitFor(form.submit(service, &base->screenContext()))
        != SignInForm::Outcome::SignedIn) {
        std::printf("no reference service: signed-in screens skipped\n");
        return 0;
    }
    QTest::qWait(1500); // the pages refresh on the sign-in event

    int written = 0;
    const int accountPage = pageIndex(QStringLiteral("Account"));
    const int devicesPage = pageIndex(QStringLiteral("Devices"));
    for (int language = 0; language < LanguageList::kCount; ++language) {
        const AppLocale appLocale = LanguageList::localeAt(language);
        locale.setLocale(appLocale);
        const QString prefix = outDir + u'/' + appLocale.toString() + u'-';

        base->sidebar().pressItem(devicesPage);
        QTest::qWait(650);
        written += base->grab().save(prefix + QStringLiteral("signed-in-devices.png"));

        base->sidebar().pressItem(accountPage);
        QTest::qWait(650);
        written += base->grab().save(prefix + QStringLiteral("signed-in-account.png"));
        auto* account = base->findChild<Account*>();
        const QList<NoticeEntry*> notices = base->findChildren<NoticeEntry*>();
        if (!notices.isEmpty()) {
            notices.first()->setExpanded(true);
            QTest::qWait(100);
            written += base->grab().save(prefix + QStringLiteral("signed-in-notice.png"));
            notices.first()->setExpanded(false);
        }
        if (account) {
            account->openReferral();
            QTest::qWait(800);
            if (ReferralDialog* dialog = account->referralDialog()) {
                written += dialog->grab().save(prefix + QStringLiteral("referral-dialog.png"));
                dialog->done(ReferralDialog::Cancelled);
            }
        }
        written += renewalScreens(base, prefix);
    }
    return written;
}

// An account form with its code countdown running (where it has one) and a
// check's message bar showing. Each run mails its own address, so the
// service's wait between two codes for one address never gets in the way.
bool fillToShowStates(Base* base, QWidget* screen, const QString& tag)
{
    const auto field
        = [screen](const char* name) { return screen->findChild<QLineEdit*>(QLatin1String(name)); };
    QLineEdit* password = field("password");
    QLineEdit* repeat = field("password2");
    if (!password || !repeat)
        return false;
    base->messageBar().clear();
    if (QLineEdit* code = field("email_code"))
        code->setText(QStringLiteral("123456"));
    password->setText(QStringLiteral("one password"));
    repeat->setText(QStringLiteral("another one"));
    QLineEdit* email = field("email");
    if (email)
        email->setText(QStringLiteral("shot-%1@kestro.test").arg(tag.toLower()));
    for (const char* name : { "sign_up_button", "confirm_reset", "modify" }) {
        if (auto* button = screen->findChild<QPushButton*>(QLatin1String(name)))
            button->click();
    }
    auto* send = screen->findChild<QPushButton*>(QStringLiteral("email_code_send"));
    if (send) {
        send->click();
        QTest::qWait(1300); // the first step comes a second after the press
    }
    QTest::qWait(250); // the message bar fades in
    return true;
}

// The home screen with the notice for a desktop whose applications follow no
// system proxy, as the first proxy-mode connect there shows it.
int noSystemProxyNotice(Base* base, const QString& prefix)
{
    auto* banner = base->findChild<ManualProxyBanner*>();
    if (!banner)
        return 0;
    banner->present();
    QTest::qWait(650); // the sidebar's highlight slides home for 500 ms
    const bool saved = base->grab().save(prefix + QStringLiteral("home-no-system-proxy.png"));
    banner->hide();
    return saved ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true); // never touch the user's settings
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestro"));
    QCoreApplication::setApplicationName(QStringLiteral("kestro-screenshots"));
    AppVersion::publish();
    const QString outDir
        = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(outDir);

    CurrentLocale locale;
    MyApp root(app, locale);
    root.start(StartupSteps {}); // no service, no core: just the screens
    Base* base = root.mainWindow();
    base->resize(Init::kMinimumWindowSize);
    QTest::qWait(300);

    int written = 0;
    for (int language = 0; language < LanguageList::kCount; ++language) {
        const AppLocale appLocale = LanguageList::localeAt(language);
        locale.setLocale(appLocale);
        const QString prefix = outDir + u'/' + appLocale.toString() + u'-';
        const QList<ShellPage>& pages = shellPages();
        for (int page = 0; page < pages.size(); ++page) {
            base->sidebar().pressItem(page); // as a user would: highlight and page together
            QTest::qWait(650); // the highlight slides for 500 ms
            written
                += base->grab().save(prefix + QString::number(page) + u'-'
                                     + pages.at(page).titleKey.toLower() + QStringLiteral(".png"));
        }
        for (const RouteItem& screen : pushedScreens()) {
            base->push(screen.path);
            QTest::qWait(50);
            const QString name = screen.path.mid(1);
            written += base->grab().save(prefix + QStringLiteral("pushed-") + name
                                         + QStringLiteral(".png"));
            if (fillToShowStates(base, base->topScreen(), appLocale.toString() + u'-' + name)) {
                written += base->grab().save(prefix + QStringLiteral("pushed-") + name
                                             + QStringLiteral("-states.png"));
            }
            base->closeScreen(base->topScreen());
            base->messageBar().clear();
        }
        written += updateDialogs(base, prefix);
        base->sidebar().pressItem(0);
        written += noSystemProxyNotice(base, prefix);
    }
    written += signedInScreens(base, locale, outDir);
    std::printf("%d screenshots in %s\n", written, qPrintable(QDir(outDir).absolutePath()));
    return written > 0 ? 0 : 1;
}
