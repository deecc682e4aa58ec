#pragma once

#include "http/model/response/InviteCode.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kestro {

// The referral figures with buttons to copy the code or the link. Modal, and
// closed only by its buttons: the figures are the point, a stray click or
// Escape should not throw them away.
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
