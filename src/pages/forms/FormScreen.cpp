/*
 * Builds the frame of an account form row by row and keeps its texts in the current language. Each
 * adder creates its widgets, places them in one column and stores a closure that sets their texts.
 * Nothing runs those closures until finishForm(), and each LanguageChange event then runs them
 * again, so rows go in visual order and finishForm() comes last. Typed text goes straight into the
 * form object, whose signals in turn drive the eye and send buttons.
 */
#include "pages/forms/FormScreen.h"

#include "forms/CodeCountdown.h"
#include "l10n/S.h"
#include "pages/forms/CodeRequestForm.h"
#include "pages/sign_in/SignInForm.h"
#include "widgets/AppShell.h"
#include "widgets/LineIcon.h"
#include "widgets/Theme.h"
#include "widgets/TitledScrollPage.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace kestro {

// Texts arrive as functions rather than strings, so that they can be read again in another
// language. The column made here has to exist before a row is added.
FormScreen::FormScreen(const QString& name, Text title, AccountFormService& service,
                       ScreenContext* context, WebLink::Opener opener, QWidget* parent)
    : QWidget(parent)
    , m_service(service)
    , m_context(context)
    , m_opener(std::move(opener))
{
    setObjectName(name);
    const Theme& theme = customDarkTheme();
    setAutoFillBackground(true);

    auto* back = new QToolButton(this);
    back->setObjectName(QStringLiteral("back"));
    back->setIcon(LineIcon::make(LineIcon::Shape::ChevronLeft, theme.icon));
    back->setAutoRaise(true);
    connect(back, &QToolButton::clicked, this, &FormScreen::closeScreen);

    auto* heading = new QLabel(this);
    heading->setObjectName(QStringLiteral("title"));
    heading->setFont(theme.font(theme.display6));
    heading->setWordWrap(true);
    onLanguage([back, heading, title] {
        back->setAccessibleName(S::current().Back());
        heading->setText(title());
    });

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(8, 8, 24, 8);
    titleBar->addWidget(back);
    titleBar->addWidget(heading, 1);

    auto* body = new QWidget;
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(24, 16, 24, 16);
    m_column->setSpacing(12);

    layOutTitledScrollPage(this, titleBar, body);
}

// The other field adders come through here, so m_fields holds the fields in the order of the
// calls, which finishForm() relies on. m_lastRow stays on this field's row only until the next
// call; a button that belongs beside the field must be added before that.
QLineEdit* FormScreen::addField(const QString& name, Text label,
                                std::function<void(const QString&)> onChange)
{
    // Created without a parent: the field gets one when its row joins the column, which is already
    // installed on a widget.
    auto* field = new QLineEdit;
    field->setObjectName(name);
    // textChanged, not textEdited: text that does not come from keys must
    // reach the form too.
    connect(field, &QLineEdit::textChanged, this, std::move(onChange));

    auto* caption = new QLabel;
    caption->setObjectName(name + QStringLiteral("_label"));
    caption->setFont(customDarkTheme().font(customDarkTheme().body2));
    caption->setWordWrap(true);
    // Ties the label to its field for assistive technology and focus.
    caption->setBuddy(field);
    onLanguage([caption, field, label] {
        // The label stays in sight while typing, unlike a placeholder; the
        // field is named with the same words.
        caption->setText(label());
        field->setAccessibleName(label());
    });

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(field, 1);
    addRow(caption, row);
    m_lastRow = row;
    m_fields.append(field);
    return field;
}

// The closures hold `form` by reference, and the one kept for language changes lives as long as
// the screen, so the form must still exist whenever the texts are set.
QLineEdit* FormScreen::addSecretField(const QString& name, Text label,
                                      std::function<void(const QString&)> onChange,
                                      RegisterForm& form, RegisterForm::Secret secret)
{
    QLineEdit* field = addField(name, std::move(label), std::move(onChange));
    QAction* reveal = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    reveal->setObjectName(name + QStringLiteral("_reveal"));
    // A press only flips the flag in the form. The field and the icon follow when hiddenChanged
    // comes back, so a change made elsewhere shows in the same way.
    connect(reveal, &QAction::triggered, &form, [&form, secret] { form.toggleHidden(secret); });
    const auto show = [field, reveal, &form, secret] {
        const bool hidden = form.isHidden(secret);
        field->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
        reveal->setIcon(LineIcon::make(hidden ? LineIcon::Shape::Eye : LineIcon::Shape::EyeCrossed,
                                       customDarkTheme().icon));
        // Named for what pressing it does.
        reveal->setText(hidden ? S::current().Show_password() : S::current().Hide_password());
        reveal->setToolTip(reveal->text());
    };
    // Both password fields may listen to the same form, so each passes over a change to the
    // other's flag.
    connect(&form, &RegisterForm::hiddenChanged, field,
            [show, secret](RegisterForm::Secret changed, bool) {
                if (changed == secret)
                    show();
            });
    // This is also what first hides the text: the field keeps the normal echo mode until
    // finishForm() runs the closure.
    onLanguage(show);
    return field;
}

QLineEdit* FormScreen::addCodeField(const QString& name, Text label,
                                    std::function<void(const QString&)> onChange,
                                    CodeCountdown& countdown, std::function<void()> onSend)
{
    QLineEdit* field = addField(name, std::move(label), std::move(onChange));
    auto* send = new QPushButton;
    send->setObjectName(name + QStringLiteral("_send"));
    applyButtonLook(*send, ButtonLook::Outlined);
    connect(send, &QPushButton::clicked, this, std::move(onSend));
    // Reads the countdown afresh each time instead of keeping a state of its own. With 42 left and
    // sending not allowed, the button reads "42" and is disabled; once sending is allowed it reads
    // "Send" again.
    const auto show = [send, &countdown] {
        const bool allowed = countdown.sendAllowed();
        send->setText(allowed ? S::current().Send() : QString::number(countdown.counter()));
        send->setEnabled(allowed);
        send->setAccessibleName(send->text());
    };
    // The button is the context object, so the connection ends with it and the closure never
    // reaches a deleted button.
    connect(&countdown, &CodeCountdown::changed, send, show);
    onLanguage(show);
    // The button keeps one width from "Send" down to "0".
    send->setMinimumWidth(send->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 32);
    // m_lastRow is still the row addField() made above. The field has the stretch there, so the
    // button keeps its own width at the right end.
    m_lastRow->addWidget(send);
    return field;
}

void FormScreen::addAddressAndCode(CodeRequestForm& form, std::function<void()> onSend)
{
    addField(
        QStringLiteral("email"), [] { return S::current().Email(); },
        [&form](const QString& text) { form.setEmail(text); });
    addCodeField(
        QStringLiteral("email_code"), [] { return S::current().Email_auth_code(); },
        [&form](const QString& text) { form.setEmailCode(text); }, form.countdown(),
        std::move(onSend));
}

void FormScreen::addPasswordPair(RegisterForm& form, Text first, Text second)
{
    addSecretField(
        QStringLiteral("password"), std::move(first),
        [&form](const QString& text) { form.setPassword(text); }, form,
        RegisterForm::Secret::Password);
    addSecretField(
        QStringLiteral("password2"), std::move(second),
        [&form](const QString& text) { form.setPassword2(text); }, form,
        RegisterForm::Secret::Repeat);
}

QPushButton* FormScreen::addButton(const QString& name, Text label, std::function<void()> onClick)
{
    auto* button = new QPushButton;
    button->setObjectName(name);
    applyButtonLook(*button, ButtonLook::Filled);
    connect(button, &QPushButton::clicked, this, std::move(onClick));
    onLanguage([button, label] {
        button->setText(label());
        button->setAccessibleName(button->text());
    });
    // The column already puts its spacing of 12 between neighbours, so 20 - 12 = 8 more makes a
    // gap of 20.
    m_column->addSpacing(20 - m_column->spacing());
    m_column->addWidget(button);
    return button;
}

void FormScreen::addStatement()
{
    auto* statement = new QLabel;
    statement->setObjectName(QStringLiteral("statement"));
    statement->setTextFormat(Qt::RichText);
    statement->setWordWrap(true);
    // Links go through WebLink, never straight to the desktop.
    statement->setOpenExternalLinks(false);
    // Links answer to mouse and keyboard, but the text itself cannot be selected.
    statement->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(statement, &QLabel::linkActivated, this,
            [this](const QString& address) { WebLink::open(QUrl(address), m_opener); });
    // The text is HTML, so the accessible name is made from its plain form; otherwise a screen
    // reader could be given the tags. The name is read back from the label and must be set after
    // the text.
    onLanguage([statement] {
        statement->setText(SignInForm::statementHtml());
        statement->setAccessibleName(
            QTextDocumentFragment::fromHtml(statement->text()).toPlainText());
    });
    m_column->addSpacing(10 - m_column->spacing());
    m_column->addWidget(statement);
}

void FormScreen::finishForm()
{
    m_column->addStretch(1);
    // Written as i + 1 < size so that no field or a single one makes no pass. With three fields
    // the passes link first to second and second to third; enter in the last field is left
    // unconnected here.
    for (qsizetype i = 0; i + 1 < m_fields.size(); ++i) {
        QLineEdit* next = m_fields.at(i + 1);
        connect(m_fields.at(i), &QLineEdit::returnPressed, next, [next] { next->setFocus(); });
        setTabOrder(m_fields.at(i), next);
    }
    // The first filling of all texts. A row added after this would stay blank until the next
    // language change.
    retranslate();
}

void FormScreen::addRow(QWidget* label, QLayout* row)
{
    // Each label sits closer to its own field than to the one above.
    auto* pair = new QVBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(label);
    pair->addLayout(row);
    m_column->addLayout(pair);
}

// Only stores the closure and does not run it. The closures hold plain widget pointers, so a
// widget with texts must not be deleted before the screen.
void FormScreen::onLanguage(std::function<void()> retranslate)
{
    m_retranslators.append(std::move(retranslate));
}

void FormScreen::retranslate()
{
    for (const auto& retranslate : std::as_const(m_retranslators))
        retranslate();
}

void FormScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void FormScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show moves the focus. When the screen is hidden and shown again, the focus
    // stays where the user left it.
    if (!m_shownBefore && !m_fields.isEmpty()) {
        m_shownBefore = true;
        m_fields.first()->setFocus();
    }
}

void FormScreen::run(QCoro::Task<RegisterForm::Outcome> operation, bool closeWhenDone)
{
    // With the screen as context the callback is dropped if the screen is gone, so `this` is valid
    // whenever it runs.
    QCoro::connect(std::move(operation), this,
                   [this, closeWhenDone](RegisterForm::Outcome outcome) {
                       // Other outcomes leave the screen open with the typed text in place, so the
                       // user can correct it and try again.
                       if (closeWhenDone && outcome == RegisterForm::Outcome::Done)
                           closeScreen();
                   });
}

// Looked up on each call, because the screen may not be inside a shell yet while it is
// constructed. The QPointer turns null if the given context is destroyed, and the shell then takes
// over. The result is null when there is neither.
ScreenContext* FormScreen::context() const
{
    if (m_context)
        return m_context;
    if (AppShell* shell = AppShell::of(this))
        return &shell->screenContext();
    return nullptr;
}

void FormScreen::closeScreen()
{
    // Outside a shell there is nothing to close the screen, and the call does nothing.
    if (AppShell* shell = AppShell::of(this))
        shell->closeScreen(this);
}

} // namespace kestro
