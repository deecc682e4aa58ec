/*
 * Lays out a scrolling page from a logo header and four clickable rows, and answers each row by
 * opening a web page, opening a local folder or starting an update check. The constructor creates
 * the widgets first, then retranslate() fills their text, and a language change runs retranslate()
 * again. The version line is filled separately by initAppInfo(), one event loop turn later.
 * Actions go through m_hooks where a hook is set and otherwise to the system defaults. The update
 * check is asynchronous: its answer comes back to a callback tied to the page, which hands it to
 * UpdateDialog.
 */
#include "pages/about/About.h"

#include "core/AppCore.h"
#include "core/ScreenRelay.h"
#include "l10n/S.h"
#include "pages/about/AboutRow.h"
#include "pages/about/UpdateDialog.h"
#include "shared/DebugLog.h"
#include "shared/DebugLogFile.h"
#include "update/UpdateChecker.h"
#include "widgets/BundledImage.h"
#include "widgets/Theme.h"
#include "widgets/TitledScrollPage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace kestro {

namespace {

// Logical pixels: buildHeader() multiplies by the screen's pixel ratio. With the padding on both
// sides the card comes to 100 + 2 * 20 = 140 wide.
constexpr int kLogoWidth = 100;
constexpr int kLogoPadding = 20;
// The rows keep one width in every language: short labels would leave them
// a stub under the logo.
constexpr int kRowsMinWidth = 360;
constexpr int kRowsMaxWidth = 520;

// The rounded card the logo sits on.
class LogoCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(customDarkTheme().card);
        painter.drawRoundedRect(QRectF(rect()), 16, 16);
    }
};

} // namespace

// Passes empty hooks, so each action on this path takes its system default.
About::About(AppCore& core, QWidget* parent)
    : About(core.facts(), &core.screen(), {}, BuildConfig::compiledIn(), parent)
{
}

About::About(const SystemFacts& facts, ScreenContext* context, Hooks hooks, BuildConfig config,
             QWidget* parent)
    : QWidget(parent)
    , m_facts(facts)
    , m_context(context)
    , m_hooks(std::move(hooks))
    , m_config(std::move(config))
{
    setObjectName(QStringLiteral("about"));
    const Theme& theme = customDarkTheme();
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(theme.font(theme.display6));

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("about_content"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(0);
    // buildHeader() also creates m_logo, m_name and m_version, so it has to run before
    // retranslate() and the version lines below, which use them unchecked. The header it returns
    // has no parent; adding it to this layout gives it to the content widget.
    column->addWidget(buildHeader(), 0, Qt::AlignHCenter);
    column->addSpacing(24);

    m_terms = new AboutRow(content);
    m_terms->setObjectName(QStringLiteral("terms"));
    m_privacy = new AboutRow(content);
    m_privacy->setObjectName(QStringLiteral("privacy"));
    m_update = new AboutRow(content);
    m_update->setObjectName(QStringLiteral("update"));
    m_logs = new AboutRow(content);
    m_logs->setObjectName(QStringLiteral("diagnosticLogs"));
    connect(m_terms, &AboutRow::clicked, this, &About::openTerms);
    connect(m_privacy, &AboutRow::clicked, this, &About::openPrivacy);
    connect(m_update, &AboutRow::clicked, this, &About::checkForUpdate);
    connect(m_logs, &AboutRow::clicked, this, &About::openLogFolder);
    // The rows share one container so that the width limits apply to the block as a whole and all
    // four stay equally wide.
    auto* rows = new QWidget(content);
    rows->setObjectName(QStringLiteral("about_rows"));
    rows->setMinimumWidth(kRowsMinWidth);
    rows->setMaximumWidth(kRowsMaxWidth);
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    for (AboutRow* row : { m_terms, m_privacy, m_update, m_logs })
        rowsLayout->addWidget(row);
    column->addWidget(rows);
    // An aligned item gets its preferred width instead of filling the column, kept within the
    // limits above: a widest row of 300 gives a block of 360, one of 400 stays at 400.
    column->setAlignment(rows, Qt::AlignHCenter);
    column->addStretch(1);

    layOutTitledScrollPage(this, m_title, content);
    retranslate();

    // The version arrives after the page first shows, as metadata read from
    // the platform would: until then the line reads "-".
    m_version->setText(QStringLiteral("-"));
    m_version->setAccessibleName(m_version->text());
    // With the page as context object, the pending call is dropped if the page is destroyed before
    // the event loop gets to it.
    QTimer::singleShot(0, this, &About::initAppInfo);
}

QWidget* About::buildHeader()
{
    const Theme& theme = customDarkTheme();
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* card = new LogoCard(header);
    card->setObjectName(QStringLiteral("logoCard"));
    m_logo = new QLabel(card);
    m_logo->setObjectName(QStringLiteral("logo"));
    // The picture is scaled to physical pixels and then tagged with the ratio, which keeps it
    // sharp on dense screens. At a ratio of 1.5 it is scaled to 150 pixels and still takes up 100
    // logical ones. The tag must be set before setPixmap(), because the label keeps its own copy.
    const qreal ratio = devicePixelRatioF();
    QPixmap logo = bundledImage(QStringLiteral(":/about/logo.png"))
                       .scaledToWidth(qRound(kLogoWidth * ratio), Qt::SmoothTransformation);
    logo.setDevicePixelRatio(ratio);
    m_logo->setPixmap(logo);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(kLogoPadding, kLogoPadding, kLogoPadding, kLogoPadding);
    cardLayout->addWidget(m_logo);
    column->addWidget(card, 0, Qt::AlignHCenter);

    m_name = new QLabel(header);
    m_name->setObjectName(QStringLiteral("appName"));
    m_name->setFont(theme.font(theme.display5));
    m_name->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_name);

    m_version = new QLabel(header);
    m_version->setObjectName(QStringLiteral("version"));
    m_version->setFont(theme.font(theme.body1));
    m_version->setAlignment(Qt::AlignHCenter);
    // Lets the user select the version with the mouse and copy it.
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_version);
    return header;
}

void About::initAppInfo()
{
    const QString version
        = m_hooks.readVersion ? m_hooks.readVersion() : QCoreApplication::applicationVersion();
    // Unreadable metadata leaves the "-".
    if (version.isEmpty())
        return;
    m_version->setText(version);
    m_version->setAccessibleName(version);
}

void About::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Sets every translated text of the page and can run any number of times. The version label is
// left out on purpose: it holds no translated text, and resetting it would lose what initAppInfo()
// read.
void About::retranslate()
{
    const S& texts = S::current();
    m_title->setText(texts.About());
    m_title->setAccessibleName(m_title->text());
    m_name->setText(texts.app_name());
    m_name->setAccessibleName(m_name->text());
    // The picture is the product's mark: it reads as the product's name.
    m_logo->setAccessibleName(texts.app_name());
    const QList<std::pair<AboutRow*, QString>> rows {
        { m_terms, texts.Terms_of_Service() },
        { m_privacy, texts.Privacy_Agreement() },
        { m_update, texts.Update() },
        { m_logs, texts.Diagnostic_logs() },
    };
    for (const auto& [row, text] : rows) {
        row->setText(text);
        row->setAccessibleName(text);
        // The row's size hint is computed from its label, so the layout has to ask for it again
        // once the text has changed.
        row->updateGeometry();
    }
}

QUrl About::websitePage(const QString& path) const
{
    // Works on a copy, so m_config keeps the address as configured. The paths passed in start with
    // their own slash: a base ending in "//" loses both and the result has exactly one at the
    // join. An empty base skips the loop and yields a URL made of the path alone.
    QString base = m_config.website;
    // Tolerate a configured address written with a trailing slash.
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + path);
}

QUrl About::termsUrl() const
{
    return websitePage(QStringLiteral("/terms.html"));
}

QUrl About::privacyUrl() const
{
    return websitePage(QStringLiteral("/privacy.html"));
}

void About::openTerms()
{
    // A page that cannot be opened leaves the screen as it is.
    WebLink::open(termsUrl(), m_hooks.openUrl);
}

void About::openPrivacy()
{
    WebLink::open(privacyUrl(), m_hooks.openUrl);
}

void About::openLogFolder()
{
    const QString folder = m_hooks.logFolder ? m_hooks.logFolder() : DebugLogFile::defaultFolder();
    // A file manager cannot show a folder that is not there yet.
    QDir().mkpath(folder);
    // Turns the path into a file URL, which both the hook and QDesktopServices take.
    const QUrl url = QUrl::fromLocalFile(folder);
    const bool opened
        = m_hooks.openFolder ? m_hooks.openFolder(url) : QDesktopServices::openUrl(url);
    // As with the web pages, a folder that cannot be shown leaves the page
    // as it is; the log says why for whoever looks.
    if (!opened)
        debugLog(lcUi(), QStringLiteral("could not open the diagnostics folder"));
}

void About::checkForUpdate()
{
    const UpdateChecker checker(m_config, m_facts, UpdateCheckVariant::About);
    // The answer may come much later. The page as context keeps the callback from running after
    // the page is gone, and m_context is read again here because the screen may have gone in the
    // meantime; present() then gets null and shows no message. The dialog opens without blocking,
    // so the signal is emitted while it is still up, and also when nothing was shown.
    QCoro::connect(checker.check(m_context.data()), this, [this](const UpdateOffer& offer) {
        UpdateDialog::present(offer, window(), m_context.data(), m_hooks.openUrl);
        emit updateCheckFinished();
    });
}

} // namespace kestro
