#pragma once

#include "http/model/response/InviteCode.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kestro {

// The referral figures with buttons to copy the code or the link. Modal, and
// closed by the user only through its buttons: the figures are the point, a
// stray click or Escape should not throw them away. The application's end
// (the main window closes its dialogs first) and a sign-out close it all the
// same.
class ReferralDialog : public QDialog
{
    Q_OBJECT
public:
    enum Choice { Cancelled = 0, CopyCode, CopyLink };

    explicit ReferralDialog(const InviteCode& referral, QWidget* parent = nullptr);

    QPushButton& copyCodeButton() const { return *m_copyCode; }
    QPushButton& copyLinkButton() const { return *m_copyLink; }
    QPushButton& cancelButton() const { return *m_cancel; }
    const QString& shownText() const { return m_text; }

    // Closes without a choice: the account the figures belong to has left.
    void dismiss();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void choose(Choice choice);

    QString m_text;
    QPushButton* m_copyCode = nullptr;
    QPushButton* m_copyLink = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_chosen = false;
};

} // namespace kestro
