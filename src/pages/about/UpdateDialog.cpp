#include "pages/about/UpdateDialog.h"

#include "l10n/S.h"
#include "shared/ScreenContext.h"
#include "widgets/Theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kestro {

UpdateDialog::UpdateDialog(const UpdateOffer& offer, WebLink::Opener opener, QWidget* parent)
    : QDialog(parent)
    , m_url(offer.url)
    , m_opener(std::move(opener))
    , m_title(new QLabel(offer.title, this))
    , m_text(new QLabel(offer.text))
    , m_textArea(new QScrollArea(this))
    , m_update(new QPushButton(S::current().update(), this))
{
    const Theme& theme = customDarkTheme();
    setObjectName(QStringLiteral("updateDialog"));
    // No title bar: the alert draws its own title, and there is no close
    // button to offer a way out the buttons do not.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(offer.title);
    // Read out as "title, dialog, notes" when it opens.
    setAccessibleName(offer.title);
    setAccessibleDescription(offer.text);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#updateDialog { background: %1; border: 1px solid %2; }")
                      .arg(theme.card.name(), theme.divider.name(QColor::HexArgb)));
    setFixedWidth(kWidth);

    // The service writes these; they are shown as they are, never as markup.
    for (QLabel* label : { m_title, m_text }) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setAccessibleName(label->text());
    }
    m_title->setObjectName(QStringLiteral("updateTitle"));
    QFont titleFont = theme.font(theme.subtitle1);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_text->setObjectName(QStringLiteral("updateText"));
    m_text->setFont(theme.font(theme.body2));

    m_textArea->setWidget(m_text);
    // The area paints its content in the window colour; the notes sit on the card.
    m_text->setAutoFillBackground(false);
    m_textArea->viewport()->setAutoFillBackground(false);
    m_textArea->setWidgetResizable(true);
    m_textArea->setFrameShape(QFrame::NoFrame);
    m_textArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textArea->setFocusPolicy(Qt::NoFocus);
    m_textArea->setVisible(!offer.text.isEmpty());

    m_update->setObjectName(QStringLiteral("updateButton"));
    m_update->setAccessibleName(m_update->text());
    applyButtonLook(*m_update, ButtonLook::Destructive);
    connect(m_update, &QPushButton::clicked, this, &UpdateDialog::openDownloadPage);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addWidget(m_update, 1);
    if (!offer.forced) {
        m_cancel = new QPushButton(S::current().cancel(), this);
        m_cancel->setObjectName(QStringLiteral("cancelButton"));
        m_cancel->setAccessibleName(m_cancel->text());
        applyButtonLook(*m_cancel, ButtonLook::Outlined);
        // Straight to done(): reject() is what Escape calls, and it is ignored.
        connect(m_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
        buttons->addWidget(m_cancel, 1);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(m_title);
    layout->addWidget(m_textArea);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    m_update->setDefault(true);
    m_update->setFocus();
}

UpdateDialog* UpdateDialog::present(const UpdateOffer& offer, QWidget* window,
                                    ScreenContext* context, const WebLink::Opener& opener)
{
    switch (offer.kind) {
    case UpdateOffer::Kind::Nothing:
        return nullptr;
    case UpdateOffer::Kind::LatestVersion:
        if (context)
            context->showMessage(S::current().this_is_the_latest_version());
        return nullptr;
    case UpdateOffer::Kind::Dialog:
        break;
    }
    if (!window)
        return nullptr;
    auto* dialog = new UpdateDialog(offer, opener, window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal: the window waits for an answer, other windows do not.
    dialog->open();
    return dialog;
}

QString UpdateDialog::title() const
{
    return m_title->text();
}

QString UpdateDialog::text() const
{
    return m_text->text();
}

void UpdateDialog::reject()
{
}

void UpdateDialog::closeEvent(QCloseEvent* event)
{
    // From the window system: the user's close, which only the buttons may
    // answer. Anything else comes from the client itself (the application
    // quitting closes every window) and must not be held up.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    done(QDialog::Rejected);
    event->accept();
}

void UpdateDialog::showEvent(QShowEvent* event)
{
    fitText();
    // Centred over the window it was opened from.
    if (const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr)
        move(owner->mapToGlobal(owner->rect().center()) - rect().center());
    QDialog::showEvent(event);
}

void UpdateDialog::fitText()
{
    // A word-wrapped label inside a scroll area reports no useful height of
    // its own: give the area the text's height at the dialog's width, up to
    // the limit, and let longer notes scroll.
    const int width = kWidth - layout()->contentsMargins().left()
        - layout()->contentsMargins().right() - m_textArea->verticalScrollBar()->sizeHint().width();
    m_textArea->setFixedHeight(std::min(m_text->heightForWidth(width), kMaxTextHeight));
    adjustSize();
}

void UpdateDialog::openDownloadPage()
{
    // The browser has the address once this returns; the dialog has done its
    // job whether or not there was a web address to hand over.
    WebLink::open(m_url, m_opener);
    done(QDialog::Accepted);
}

} // namespace kestro
