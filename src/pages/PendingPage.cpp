/*
 * Builds a title bar above empty space, with a back button only in the Screen role. The title
 * comes from a function instead of a fixed string, so retranslate can ask for it again on each
 * LanguageChange event. The back button closes the page through the AppShell found from this
 * widget.
 */
#include "pages/PendingPage.h"

#include "l10n/S.h"
#include "widgets/AppShell.h"
#include "widgets/LineIcon.h"
#include "widgets/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro {

PendingPage::PendingPage(std::function<QString()> title, QWidget* parent, Role role)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_titleLabel(new QLabel(this))
{
    const Theme& theme = customDarkTheme();
    m_titleLabel->setFont(theme.font(theme.display6));
    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(0, 0, 0, 0);
    if (role == Role::Screen) {
        m_back = new QToolButton(this);
        m_back->setObjectName(QStringLiteral("back"));
        m_back->setIcon(LineIcon::make(LineIcon::Shape::ChevronLeft, theme.icon));
        m_back->setAutoRaise(true);
        connect(m_back, &QToolButton::clicked, this, &PendingPage::closeScreen);
        titleBar->addWidget(m_back);
    }
    titleBar->addWidget(m_titleLabel, 1);

    auto* layout = new QVBoxLayout(this);
    // Margins live on the layout: the application style sheet resets a
    // label's own contents margins when it polishes it.
    layout->setContentsMargins(role == Role::Screen ? 8 : 24, 16, 24, 16);
    layout->addLayout(titleBar);
    layout->addStretch(1);
    // Sets the first texts, so it has to follow the creation of the back button, whose accessible
    // name is set there.
    retranslate();
}

QString PendingPage::title() const
{
    return m_titleLabel->text();
}

void PendingPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void PendingPage::retranslate()
{
    // The title function is called without a check, so the caller must pass a non-empty one.
    m_titleLabel->setText(m_title());
    m_titleLabel->setAccessibleName(m_titleLabel->text());
    if (m_back)
        m_back->setAccessibleName(S::current().Back());
}

void PendingPage::closeScreen()
{
    // Without a shell the click does nothing.
    if (AppShell* shell = AppShell::of(this))
        shell->closeScreen(this);
}

} // namespace kestro
