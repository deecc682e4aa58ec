#pragma once

#include "app/StartupSteps.h"
#include "locale/AppLocale.h"
#include "locale/ToolkitLanguage.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QApplication;

namespace kestro {

class AppCore;
class Base;
class CurrentLocale;

// The top of the screen tree: theme, message catalogue and the main window.
// Follows CurrentLocale so that every open screen re-texts without a restart.
// It creates the app core before any page and keeps it past the window.
class MyApp : public QObject
{
    Q_OBJECT
public:
    static inline const QString kApplicationTitle = QStringLiteral("kestro");

    MyApp(QApplication& app, CurrentLocale& locale, QObject* parent = nullptr);
    ~MyApp() override;

    // Builds and shows the main window; tests may replace its start-up steps.
    void start(std::optional<StartupSteps> steps = std::nullopt);
    Base* mainWindow() const;
    AppCore& core() const { return *m_core; }
    // Brings the main window to the front (a second start asked for it).
    void showMainWindow();
    // The desktop session is ending: the connection ends now, while the
    // client may still be killed without warning, and closing the window
    // quits rather than hiding it.
    void onSessionEnding();

    // The catalogue locale the interface currently speaks.
    AppLocale resolvedLocale() const { return m_resolved.value_or(AppLocale {}); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLocale(const AppLocale& requested);

    QApplication& m_app;
    CurrentLocale& m_locale;
    std::unique_ptr<AppCore> m_core;
    QPointer<Base> m_base;
    // The end was asked for by the system, not by the client's own Exit.
    bool m_systemQuit = false;
    std::optional<AppLocale> m_resolved;
    ToolkitLanguage m_toolkitLanguage;
};

} // namespace kestro
