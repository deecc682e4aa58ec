/*
 * Builds the sign-in screen and passes what happens on it to the form, the shell or the link
 * opener. Typed text flows from the fields into SignInForm, which owns the record and the
 * password's hidden flag; the flag comes back through a signal that updates the password field.
 * Pressing the button submits the form, and the outcome decides whether the screen closes. Widgets
 * are created once, while their texts are set separately so that they can be replaced when the
 * language changes.
 */
#include "pages/sign_in/SignIn.h"

#include "l10n/S.h"
#include "pages/RoutePaths.h"
#include "pages/sign_in/SignInForm.h"
#include "session/Utils.h"
#include "widgets/AppShell.h"
#include "widgets/LineIcon.h"
#include "widgets/Theme.h"
#include "widgets/TitledScrollPage.h"

#include <QAction>
#include <QCoroTask>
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

// A null context makes context() look for the shell each time it is needed, since the screen may
// not be inside one yet during construction.
SignIn::SignIn(AccountFormService& service, QWidget* parent)
    : SignIn(service, nullptr, {}, parent)
{
}

SignIn::SignIn(AccountFormService& service, ScreenContext* context, WebLink::Opener opener,
               QWidget* parent)
    : QWidget(parent)
    , m_form(new SignInForm(this))
    , m_service(service)
    , m_context(context)
    , m_opener(std::move(opener))
{
    setObjectName(QStringLiteral("sign_in"));
    // The order matters: retranslate() writes to widgets that build() creates, and would meet null
    // pointers if it ran first.
    build();
    retranslate();
    // The form announces changes only, so the initial state has to be applied by calling
    // updatePasswordEcho() directly, as build() and retranslate() do.
    connect(m_form, &SignInForm::passwordHiddenChanged, this, &SignIn::updatePasswordEcho);
}

void SignIn::build()
{
    const Theme& theme = customDarkTheme();
    setAutoFillBackground(true);

    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("back"));
    m_back->setIcon(LineIcon::make(LineIcon::Shape::ChevronLeft, theme.icon));
    m_back->setAutoRaise(true);
    connect(m_back, &QToolButton::clicked, this, &SignIn::closeScreen);

    m_title = new QLabel(this);
    m_title->setFont(theme.font(theme.display6));

    auto* titleBar = new QHBoxLayout;
    titleBar->setContentsMargins(8, 8, 24, 8);
    titleBar->addWidget(m_back);
    titleBar->addWidget(m_title, 1);

    auto* body = new QWidget;
    // textChanged, not textEdited: text put in by an input method, a password
    // manager or a screen reader must reach the form as typing does.
    m_email = new QLineEdit(body);
    m_email->setObjectName(QStringLiteral("email"));
    connect(m_email, &QLineEdit::textChanged, m_form, &SignInForm::setEmail);
    // The password field does not exist yet at this point. The lambda captures this and reads the
    // member when Return is pressed, by which time it has been set.
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_password->setFocus(); });
    m_emailLabel = fieldLabel(QStringLiteral("email_label"), m_email, body);

    m_password = new QLineEdit(body);
    m_password->setObjectName(QStringLiteral("password"));
    connect(m_password, &QLineEdit::textChanged, m_form, &SignInForm::setPassword);
    m_passwordLabel = fieldLabel(QStringLiteral("password_label"), m_password, body);
    // Created with an empty icon; updatePasswordEcho() supplies the icon, text and tooltip, as all
    // of them depend on the hidden flag.
    m_reveal = m_password->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_reveal->setObjectName(QStringLiteral("reveal"));
    // The action changes the form's flag, not the field. The field follows through
    // passwordHiddenChanged, so there is one source for the state.
    connect(m_reveal, &QAction::triggered, m_form, &SignInForm::togglePasswordHidden);

    m_forgetPassword = new QPushButton(body);
    m_forgetPassword->setObjectName(QStringLiteral("forget_password"));
    m_forgetPassword->setFlat(true);
    m_forgetPassword->setCursor(Qt::PointingHandCursor);
    QFont underlined = theme.font(theme.caption);
    underlined.setUnderline(true);
    m_forgetPassword->setFont(underlined);
    connect(m_forgetPassword, &QPushButton::clicked, this, &SignIn::openResetPassword);

    m_signIn = new QPushButton(body);
    m_signIn->setObjectName(QStringLiteral("sign_in_button"));
    applyButtonLook(*m_signIn, ButtonLook::Filled);
    connect(m_signIn, &QPushButton::clicked, this, &SignIn::login);

    m_signUp = new QPushButton(body);
    m_signUp->setObjectName(QStringLiteral("sign_up_button"));
    applyButtonLook(*m_signUp, ButtonLook::Outlined);
    connect(m_signUp, &QPushButton::clicked, this, &SignIn::openSignUp);

    // The text arrives as HTML from SignInForm::statementHtml() in retranslate().
    m_statement = new QLabel(body);
    m_statement->setObjectName(QStringLiteral("statement"));
    m_statement->setTextFormat(Qt::RichText);
    m_statement->setWordWrap(true);
    // Links go through WebLink, never straight to the desktop.
    m_statement->setOpenExternalLinks(false);
    // Setting the flags explicitly lets links be reached by keyboard as well as by mouse.
    m_statement->setTextInteractionFlags(Qt::LinksAccessibleByMouse
                                         | Qt::LinksAccessibleByKeyboard);
    connect(m_statement, &QLabel::linkActivated, this, &SignIn::openLink);

    auto* form = new QVBoxLayout(body);
    form->setContentsMargins(24, 16, 24, 16);
    form->setSpacing(12);
    // The first element spells out the pair type, which lets the second be written as a plain
    // braced list.
    for (const auto& [label, field] : { std::pair<QLabel*, QLineEdit*> { m_emailLabel, m_email },
                                        { m_passwordLabel, m_password } }) {
        // Each label sits closer to its own field than to the one above.
        auto* pair = new QVBoxLayout;
        pair->setSpacing(4);
        pair->addWidget(label);
        pair->addWidget(field);
        form->addLayout(pair);
    }
    form->addWidget(m_forgetPassword, 0, Qt::AlignRight);
    form->addWidget(m_signIn);
    form->addWidget(m_signUp);
    form->addSpacing(10);
    form->addWidget(m_statement);
    // The stretch takes up spare height below the statement, keeping the fields and buttons
    // together at the top.
    form->addStretch(1);

    layOutTitledScrollPage(this, titleBar, body);

    // Moves focus straight from e-mail to password, in line with what Return does in the e-mail
    // field.
    setTabOrder(m_email, m_password);
    updatePasswordEcho();
}

QLabel* SignIn::fieldLabel(const QString& name, QLineEdit* field, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setFont(customDarkTheme().font(customDarkTheme().body2));
    // Ties the label to its field for assistive technology and focus.
    label->setBuddy(field);
    return label;
}

void SignIn::changeEvent(QEvent* event)
{
    // Qt sends this event when a translator is installed or removed, among other cases. It still
    // goes on to the base class afterwards.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void SignIn::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus is set on the first showing only. When the screen is hidden and shown again, the
    // user's place in the form is not taken away.
    if (!m_shownBefore) {
        m_shownBefore = true;
        m_email->setFocus();
    }
}

// Sets every text that depends on the language and can run any number of times. It leaves the
// contents of the two input fields alone, so a change of language does not lose what was typed.
void SignIn::retranslate()
{
    const S& texts = S::current();
    m_back->setAccessibleName(texts.Back());
    m_title->setText(texts.Sign_in());
    // The label stays in sight while typing, unlike a placeholder; the field
    // is named with the same words.
    m_emailLabel->setText(texts.Email());
    m_email->setAccessibleName(texts.Email());
    m_passwordLabel->setText(texts.Password());
    m_password->setAccessibleName(texts.Password());
    // The question mark is added here, so the translated text has to come without one.
    m_forgetPassword->setText(texts.forget_password() + QLatin1Char('?'));
    m_forgetPassword->setAccessibleName(m_forgetPassword->text());
    m_signIn->setText(texts.Sign_in());
    m_signIn->setAccessibleName(m_signIn->text());
    m_signUp->setText(texts.Sign_up());
    m_signUp->setAccessibleName(m_signUp->text());
    m_statement->setText(SignInForm::statementHtml());
    // The accessible name is the statement with its markup removed, so that tags are not read out.
    m_statement->setAccessibleName(
        QTextDocumentFragment::fromHtml(m_statement->text()).toPlainText());
    // The reveal action's text depends on both the language and the hidden flag, so it is
    // refreshed along with the rest.
    updatePasswordEcho();
}

void SignIn::updatePasswordEcho()
{
    // While hidden, the action shows the open eye and offers to show the password; once visible,
    // it shows the crossed eye and offers to hide it.
    const bool hidden = m_form->isPasswordHidden();
    m_password->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    const QColor color = customDarkTheme().icon;
    m_reveal->setIcon(
        LineIcon::make(hidden ? LineIcon::Shape::Eye : LineIcon::Shape::EyeCrossed, color));
    // Named for what pressing it does.
    const S& texts = S::current();
    m_reveal->setText(hidden ? texts.Show_password() : texts.Hide_password());
    m_reveal->setToolTip(m_reveal->text());
}

void SignIn::login()
{
    // The screen may close while the call is out; then nobody is told.
    QCoro::connect(m_form->submit(m_service, context()), this, [this](SignInForm::Outcome outcome) {
        // Any other outcome leaves the screen open with the typed text in place, ready for another
        // try.
        if (outcome == SignInForm::Outcome::SignedIn)
            closeScreen();
    });
}

void SignIn::openSignUp()
{
    // Outside a shell there is nowhere to push a screen, so the button does nothing.
    AppShell* shell = AppShell::of(this);
    if (!shell)
        return;
    // A registration there signs the user in, and then this screen has
    // nothing left to do.
    shell->push(RoutePaths::signUp, [screen = QPointer<SignIn>(this)] {
        // This screen may already have been destroyed when the callback runs. The QPointer then
        // reads as null, where a captured this would dangle.
        if (!screen)
            return;
        // The screen is also the context of this connection, so the inner callback is not run once
        // the screen is gone and can use the pointer without a second check. A user who came back
        // without signing in stays on this screen.
        QCoro::connect(Utils::islogin(), screen.data(), [screen](bool signedIn) {
            if (signedIn)
                screen->closeScreen();
        });
    });
}

void SignIn::openResetPassword()
{
    if (AppShell* shell = AppShell::of(this))
        shell->push(RoutePaths::resetPassword);
}

void SignIn::openLink(const QString& address)
{
    // An empty opener, as the shorter constructor leaves it, is passed along as it is.
    WebLink::open(QUrl(address), m_opener);
}

void SignIn::closeScreen()
{
    // Used by the back button, a successful login and a successful registration alike. Without a
    // shell it has no effect.
    if (AppShell* shell = AppShell::of(this))
        shell->closeScreen(this);
}

ScreenContext* SignIn::context() const
{
    // A context given at construction takes precedence over the shell's. It is held in a QPointer,
    // so one that has been destroyed reads as null and the shell is asked instead.
    if (m_context)
        return m_context;
    if (AppShell* shell = AppShell::of(this))
        return &shell->screenContext();
    // Null is a valid result: SignInForm::submit() then validates and sends as usual but shows no
    // messages of its own.
    return nullptr;
}

} // namespace kestro
