/*
 * Builds the banner hidden and shows it when its notice is due. offer() awaits the notice's claim
 * and hands over to present(), which refreshes the texts, shows the frame and announces it, in
 * that order. The copy button leaves the banner open and reports through the screen context; the
 * dismiss button only hides it, so the same widget can be presented again.
 */
#include "pages/home/ManualProxyBanner.h"

#include "l10n/S.h"
#include "shared/ScreenContext.h"
#include "widgets/AlertAccessible.h"
#include "widgets/Theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro {

ManualProxyBanner::ManualProxyBanner(ManualProxyNotice notice, ScreenContext* context,
                                     QWidget* parent)
    : QFrame(parent)
    , m_notice(std::move(notice))
    , m_context(context)
    , m_title(new QLabel(this))
    , m_message(new QLabel(this))
    , m_copy(new QPushButton(this))
    , m_dismiss(new QPushButton(this))
{
    setObjectName(QStringLiteral("manualProxyBanner"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#manualProxyBanner { background: #323232; border-radius: 8px; }"
                                 " QLabel { color: white; }"));
    // Marked before anything asks for its accessible interface: Qt keeps
    // the first one it made.
    AlertAccessible::mark(this);

    const Theme& theme = customDarkTheme();
    QFont titleFont = theme.font(theme.subtitle1);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setObjectName(QStringLiteral("manualProxyTitle"));
    m_message->setObjectName(QStringLiteral("manualProxyMessage"));
    m_message->setFont(theme.font(theme.body2));
    for (QLabel* label : { m_title, m_message }) {
        label->setWordWrap(true);
        label->setTextFormat(Qt::PlainText);
    }
    // The addresses can be selected too, for a user who would rather not
    // use the clipboard button.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_copy->setObjectName(QStringLiteral("copyProxyAddress"));
    m_dismiss->setObjectName(QStringLiteral("dismissManualProxy"));
    applyButtonLook(*m_copy, ButtonLook::Filled);
    applyButtonLook(*m_dismiss, ButtonLook::Outlined);
    connect(m_copy, &QPushButton::clicked, this, &ManualProxyBanner::copyAddress);
    connect(m_dismiss, &QPushButton::clicked, this, &QWidget::hide);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_dismiss);
    buttons->addWidget(m_copy);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addLayout(buttons);

    // The labels and buttons were created empty; their texts come from here, as they do after a
    // language change.
    retranslate();
    // An explicit hide() keeps the banner from appearing together with its parent, which Qt would
    // otherwise do for a child widget.
    hide();
}

QCoro::Task<> ManualProxyBanner::offer()
{
    // The banner can be deleted while the claim is pending, so after the wait the guard is tested
    // before present() touches a member.
    QPointer<ManualProxyBanner> self(this);
    const bool due = co_await m_notice.claim();
    if (self && due)
        present();
}

void ManualProxyBanner::present()
{
    retranslate();
    show();
    AlertAccessible::announce(this);
}

void ManualProxyBanner::copyAddress()
{
    // The notice's copyAddress() runs even without a context, or when the context has since been
    // destroyed; only the confirmation is dropped then.
    const QString confirmation = m_notice.copyAddress();
    if (m_context)
        m_context->showMessage(confirmation);
}

void ManualProxyBanner::changeEvent(QEvent* event)
{
    // Keeps a banner that is already on screen in the current language.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QFrame::changeEvent(event);
}

void ManualProxyBanner::retranslate()
{
    const S& texts = S::current();
    m_title->setText(ManualProxyNotice::title());
    m_message->setText(ManualProxyNotice::message());
    m_copy->setText(texts.Copy_address());
    m_dismiss->setText(texts.Got_it());
    // What a screen reader reads when the alert comes up.
    setAccessibleName(m_title->text());
    // The accessible texts are read back from the widgets, so they must be set after the setText()
    // calls above.
    setAccessibleDescription(m_message->text());
    for (QPushButton* button : { m_copy, m_dismiss })
        button->setAccessibleName(button->text());
}

} // namespace kestro
