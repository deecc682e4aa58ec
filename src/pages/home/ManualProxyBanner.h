#pragma once

#include "connection/proxy/ManualProxyNotice.h"

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;

namespace kestro {

class ScreenContext;

// The home screen's notice for a desktop whose applications follow no system
// proxy: ManualProxyNotice's texts, its "Copy address" and a button that puts
// the notice away. It stays until the user does so (a message bar's few
// seconds are too short to copy an address from), and is an alert, so a
// screen reader reads it when it appears.
class ManualProxyBanner : public QFrame
{
    Q_OBJECT
public:
    ManualProxyBanner(ManualProxyNotice notice, ScreenContext* context, QWidget* parent = nullptr);

    // Asks the notice whether it is due (the first time only) and shows it.
    QCoro::Task<> offer();
    // Shows the notice now and announces it.
    void present();

    QLabel& titleLabel() const { return *m_title; }
    QLabel& messageLabel() const { return *m_message; }
    QPushButton& copyButton() const { return *m_copy; }
    QPushButton& dismissButton() const { return *m_dismiss; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void copyAddress();

    ManualProxyNotice m_notice;
    QPointer<ScreenContext> m_context;
    QLabel* m_title;
    QLabel* m_message;
    QPushButton* m_copy;
    QPushButton* m_dismiss;
};

} // namespace kestro
