#include "widgets/PrivilegeDialog.h"

#include "l10n/S.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QCoroSignal>
#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <utility>

namespace kestro {

PrivilegeDialog::PrivilegeDialog(QWidget* window)
    : m_window(window)
{
}

QCoro::Task<bool> PrivilegeDialog::askRetry()
{
    QWidget* parent = m_window ? m_window.data() : QApplication::activeWindow();
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(S::current().tip());
    box->setText(S::current().authorization_failed_cannot_run());
    // Read out as "title, alert, text" when it opens (the box announces
    // itself when shown).
    box->setAccessibleName(box->windowTitle());
    box->setAccessibleDescription(box->text());

    // Neither button has the reject role, so QMessageBox finds no escape
    // button: Escape and the close button then do nothing, and the user has
    // to choose.
    QPushButton* retry = box->addButton(S::current().Continue(), QMessageBox::DestructiveRole);
    QPushButton* quit = box->addButton(S::current().exit(), QMessageBox::AcceptRole);
    retry->setStyleSheet(QStringLiteral("color: %1;").arg(customDarkTheme().error.name()));
    box->setDefaultButton(quit);

    // One answer per alert: the click, or "quit" when the window goes away
    // with the alert still open (the client is closing then).
    auto done = std::make_shared<bool>(false);
    connect(box, &QMessageBox::buttonClicked, this, [this, done, retry](QAbstractButton* button) {
        if (std::exchange(*done, true))
            return;
        emit answered(button == retry);
    });
    connect(box, &QObject::destroyed, this, [this, done] {
        if (!std::exchange(*done, true))
            emit answered(false);
    });

    m_box = box;
    box->open();
    const std::optional<bool> answer = co_await qCoro(this, &PrivilegeDialog::answered);
    co_return answer.value_or(false);
}

} // namespace kestro
