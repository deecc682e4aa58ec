/*
 * Shows an invite's lines as plain text and ends with one of three choices. The buttons and
 * dismiss() all go through choose(), which marks the dialog as chosen and finishes it with that
 * choice as its result. Until then, reject() and closeEvent() turn other attempts to close it
 * away.
 */
#include "pages/account/ReferralDialog.h"

#include "account/AccountText.h"
#include "l10n/S.h"
#include "widgets/Theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestro {

// CustomizeWindowHint with only the title hint added leaves out the window's close button. The
// text is composed once, here, so the label, the accessible description and shownText() agree.
ReferralDialog::ReferralDialog(const InviteCode& referral, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_text(AccountText::referralLines(referral).join(u'\n'))
{
    setObjectName(QStringLiteral("referralDialog"));
    setModal(true);
    const S& s = S::current();
    const Theme& theme = customDarkTheme();
    setWindowTitle(s.invite());
    // A pop-up has no title bar a screen reader reads: name it by its title.
    setAccessibleName(s.invite());
    setAccessibleDescription(m_text);

    auto* title = new QLabel(s.invite(), this);
    title->setFont(theme.font(theme.display6));
    auto* body = new QLabel(m_text, this);
    body->setObjectName(QStringLiteral("referralText"));
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    body->setFont(theme.font(theme.body2));
    body->setAccessibleName(m_text);

    m_copyCode = new QPushButton(s.copy_invite_code(), this);
    m_copyLink = new QPushButton(s.copy_invite_link(), this);
    m_cancel = new QPushButton(s.cancel(), this);
    applyButtonLook(*m_copyCode, ButtonLook::Filled);
    applyButtonLook(*m_copyLink, ButtonLook::Outlined);
    applyButtonLook(*m_cancel, ButtonLook::Outlined);
    for (QPushButton* button : { m_copyCode, m_copyLink, m_cancel }) {
        button->setCursor(Qt::PointingHandCursor);
        // Push buttons in a dialog are auto-default, so Enter could otherwise press one of them
        // without the user having picked it.
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
    }
    connect(m_copyCode, &QPushButton::clicked, this, [this] { choose(CopyCode); });
    connect(m_copyLink, &QPushButton::clicked, this, [this] { choose(CopyLink); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { choose(Cancelled); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_copyCode);
    buttons->addWidget(m_copyLink);
    buttons->addWidget(m_cancel);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(16);
    column->addWidget(title);
    column->addWidget(body);
    column->addLayout(buttons);
    setMinimumWidth(420);
}

void ReferralDialog::dismiss()
{
    // Goes through choose() because reject() does nothing here and closeEvent() refuses while no
    // choice is made.
    choose(Cancelled);
}

void ReferralDialog::reject()
{
    // Escape lands here; only the Cancel button closes.
}

void ReferralDialog::closeEvent(QCloseEvent* event)
{
    if (!m_chosen)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void ReferralDialog::choose(Choice choice)
{
    // Set before done(), so that a close event from here on reaches QDialog instead of being
    // ignored.
    m_chosen = true;
    // The choice becomes the dialog's result. Cancelled is 0 and CopyCode is 1, the values of
    // QDialog's Rejected and Accepted, while CopyLink is 2 and matches neither: read the result or
    // finished(), not accepted().
    done(choice);
}

} // namespace kestro
