#pragma once

#include "shared/BuildConfig.h"
#include "widgets/WebLink.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>

class QLabel;

namespace kestro {

class AboutRow;
class AppCore;
class ScreenContext;
class SystemFacts;

// The About page: the logo, the product name and version, the service's terms
// and privacy pages, and a look for a newer release. The update check itself
// is UpdateChecker's; the page starts it and shows what it found.
class About : public QWidget
{
    Q_OBJECT
public:
    // What the page asks of the world outside it; empty members use the
    // system browser and the application metadata.
    struct Hooks
    {
        WebLink::Opener openUrl;
        std::function<QString()> readVersion;
        // Shows a local folder in the file manager; QDesktopServices when empty.
        std::function<bool(const QUrl&)> openFolder;
        // Where the diagnostics files are; DebugLogFile::defaultFolder() when empty.
        std::function<QString()> logFolder;
    };

    // The shipped page: this machine, messages and busy indicator through
    // the window.
    explicit About(AppCore& core, QWidget* parent = nullptr);
    // `facts` must outlive the page.
    About(const SystemFacts& facts, ScreenContext* context, Hooks hooks,
          BuildConfig config = BuildConfig::compiledIn(), QWidget* parent = nullptr);

    QLabel& versionLabel() const { return *m_version; }
    AboutRow& termsRow() const { return *m_terms; }
    AboutRow& privacyRow() const { return *m_privacy; }
    AboutRow& updateRow() const { return *m_update; }
    AboutRow& logsRow() const { return *m_logs; }

    QUrl termsUrl() const;
    QUrl privacyUrl() const;

    // The rows' actions. Each update check runs on its own: a second click
    // while one runs starts another.
    void openTerms();
    void openPrivacy();
    void checkForUpdate();
    // Shows the folder of the diagnostics files (made first if no line has
    // been written yet), for the user to send them to support.
    void openLogFolder();

signals:
    // A check started here has shown what it found (possibly nothing).
    void updateCheckFinished();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildHeader();
    void initAppInfo();
    void retranslate();
    QUrl websitePage(const QString& path) const;

    const SystemFacts& m_facts;
    QPointer<ScreenContext> m_context;
    Hooks m_hooks;
    BuildConfig m_config;
    QLabel* m_title = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    AboutRow* m_terms = nullptr;
    AboutRow* m_privacy = nullptr;
    AboutRow* m_update = nullptr;
    AboutRow* m_logs = nullptr;
};

} // namespace kestro
