// Renders every page of the main window, and the screens pushed over it, in
// each interface language to PNG files, so a reviewer can see the whole
// interface at once. Runs offscreen: scripts/screenshots.sh.
#include "app/MyApp.h"
#include "app/Routes.h"
#include "app/ShellPages.h"
#include "locale/CurrentLocale.h"
#include "locale/LanguageList.h"
#include "pages/base/Base.h"
#include "sidebar/CollapsibleSidebar.h"

#include <QApplication>
#include <QDir>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>

using namespace kestro;

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true); // never touch the user's settings
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestro"));
    QCoreApplication::setApplicationName(QStringLiteral("kestro-screenshots"));
    const QString outDir
        = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(outDir);

    CurrentLocale locale;
    MyApp root(app, locale);
    root.start(StartupSteps {}); // no service, no core: just the screens
    Base* base = root.mainWindow();
    base->resize(Init::kMinimumWindowSize);
    QTest::qWait(300);

    const QStringList pushed { RoutePaths::signIn, RoutePaths::signUp, RoutePaths::resetPassword,
                               RoutePaths::changePassword };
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
        for (const QString& path : pushed) {
            base->push(path);
            QTest::qWait(50);
            QString name = path.mid(1);
            written += base->grab().save(prefix + QStringLiteral("pushed-") + name
                                         + QStringLiteral(".png"));
            base->closeScreen(base->topScreen());
        }
        base->sidebar().pressItem(0);
    }
    std::printf("%d screenshots in %s\n", written, qPrintable(QDir(outDir).absolutePath()));
    return written > 0 ? 0 : 1;
}
