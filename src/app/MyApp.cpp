#include "app/MyApp.h"

#include "app/shell/Base.h"
#include "app/shell/CloseDecision.h"
#include "core/AppCore.h"
#include "l10n/AppLocalizationDelegate.h"
#include "l10n/S.h"
#include "locale/CurrentLocale.h"
#include "platform/SystemFacts.h"
#include "shared/StartupSpans.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QSessionManager>

namespace kestro {

MyApp::MyApp(QApplication& app, CurrentLocale& locale, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_locale(locale)
    , m_core(std::make_unique<AppCore>())
{
    QGuiApplication::setQuitOnLastWindowClosed(quitsWhenLastWindowCloses(m_core->facts().os()));
    {
        const StartupSpans::Scope span("theme");
        applyTheme(m_app, customDarkTheme());
    }
    {
        const StartupSpans::Scope span("catalogue");
        applyLocale(m_locale.value());
    }
    connect(&m_locale, &CurrentLocale::changed, this, &MyApp::applyLocale);
    // A quit from the system arrives as a Quit event that closes every window
    // first; the main window must know it is not a user's close.
    m_app.installEventFilter(this);
    connect(&m_app, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { onSessionEnding(); });
}

bool MyApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &m_app && event->type() == QEvent::Quit) {
        m_systemQuit = true;
        if (m_base)
            m_base->prepareForApplicationEnd();
    }
    return QObject::eventFilter(watched, event);
}

void MyApp::showMainWindow()
{
    if (m_base)
        m_base->showMainWindow();
}

void MyApp::onSessionEnding()
{
    m_systemQuit = true;
    if (m_base)
        m_base->prepareForApplicationEnd();
    m_core->endConnectionNow();
}

MyApp::~MyApp()
{
    // The window first: its pages use the core.
    delete m_base;
}

Base* MyApp::mainWindow() const
{
    return m_base;
}

void MyApp::start(std::optional<StartupSteps> steps)
{
    if (!m_base) {
        const StartupSpans::Scope span("window");
        m_core->start();
        // After the core's own teardown, which it hooked up first.
        connect(&m_app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_systemQuit)
                m_core->endForSystemQuit();
        });
        m_base = new Base(*m_core, std::move(steps));
    }
    m_base->show();
}

void MyApp::applyLocale(const AppLocale& requested)
{
    const AppLocale resolved = AppLocalizationDelegate::resolve(requested);
    // The catalogue is loaded only when the resolved locale changes; setting
    // the same locale again still refreshes the screens, with the same texts.
    if (!m_resolved || *m_resolved != resolved) {
        S::load(resolved);
        m_toolkitLanguage.apply(resolved);
        m_resolved = resolved;
    }
    // Every widget passes this on to its children, so each open window,
    // pushed screen and menu re-reads its texts before the next frame.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        QEvent languageChange(QEvent::LanguageChange);
        QCoreApplication::sendEvent(window, &languageChange);
    }
}

} // namespace kestro
