#include "pages/PendingPage.h"

#include "app/Theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace kestro {

PendingPage::PendingPage(std::function<QString()> title, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_titleLabel(new QLabel(this))
{
    const Theme& theme = customDarkTheme();
    m_titleLabel->setFont(theme.font(theme.display6));
    auto* layout = new QVBoxLayout(this);
    // Margins live on the layout: the application style sheet resets a
    // label's own contents margins when it polishes it.
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addWidget(m_titleLabel);
    layout->addStretch(1);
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
    m_titleLabel->setText(m_title());
    m_titleLabel->setAccessibleName(m_titleLabel->text());
}

} // namespace kestro
