#pragma once

#include "pages/forms/RegisterForm.h"
#include "shared/BuildConfig.h"
#include "shared/ScreenContext.h"
#include "widgets/WebLink.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace kestro {

class AccountFormService;
class CodeCountdown;
class CodeRequestForm;

// The frame of the account forms opened over the window (sign-up, password
// reset, password change): a title bar with a way back, then a scrolling
// column of labelled fields, a full-width button and, where wanted, the
// consent statement. Subclasses add their rows in order and bind them to
// their form; texts come back through the catalogue on a language change.
class FormScreen : public QWidget
{
    Q_OBJECT
public:
    using Text = std::function<QString()>;

protected:
    // Calls go through `service`, which outlives the screen. Without a
    // context the screen reports through the window's shell and opens links
    // in the system browser; tests give a context and an opener of their own.
    FormScreen(const QString& name, Text title, AccountFormService& service, ScreenContext* context,
               WebLink::Opener opener, QWidget* parent);

    // A field with a visible label above it. Every change of its text, typed
    // or put there by an input method, a password manager or a screen
    // reader, goes to `onChange`.
    QLineEdit* addField(const QString& name, Text label,
                        std::function<void(const QString&)> onChange);
    // The same with hidden text and an eye button bound to `secret`.
    QLineEdit* addSecretField(const QString& name, Text label,
                              std::function<void(const QString&)> onChange, RegisterForm& form,
                              RegisterForm::Secret secret);
    // The code field with its send button at the right end: "Send" while
    // sending is allowed, the seconds left (disabled) while the wait runs.
    QLineEdit* addCodeField(const QString& name, Text label,
                            std::function<void(const QString&)> onChange, CodeCountdown& countdown,
                            std::function<void()> onSend);
    // The address and the mailed code of `form`, the send button running `onSend`.
    void addAddressAndCode(CodeRequestForm& form, std::function<void()> onSend);
    // The two password fields of `form`, labelled `first` and `second`.
    void addPasswordPair(RegisterForm& form, Text first, Text second);
    QPushButton* addButton(const QString& name, Text label, std::function<void()> onClick);
    void addStatement();
    // After the last row: enter in a field moves on to the next one.
    void finishForm();

    // Runs an operation of the form; with closeWhenDone the screen closes
    // once it ends in Done. The screen may close first: then nothing happens.
    void run(QCoro::Task<RegisterForm::Outcome> operation, bool closeWhenDone);

    ScreenContext* context() const;
    AccountFormService& service() const { return m_service; }
    void closeScreen();

    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void addRow(QWidget* label, QLayout* row);
    void onLanguage(std::function<void()> retranslate);
    void retranslate();

    AccountFormService& m_service;
    QPointer<ScreenContext> m_context;
    WebLink::Opener m_opener;
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_lastRow = nullptr; // where a field's own buttons go
    QList<QLineEdit*> m_fields;
    QList<std::function<void()>> m_retranslators;
    bool m_shownBefore = false;
};

} // namespace kestro
