#pragma once

#include "update/UpdateDecision.h"
#include "widgets/WebLink.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;

namespace kestro {

class ScreenContext;

// The alert that offers a newer release: its title, the release notes,
// "Update" (the emphasised action) and, unless the release is mandatory,
// "Cancel". It is modal over the window and only its buttons close it:
// Escape, a click beside it and the window manager's close do nothing, so
// a mandatory update cannot be waved away by accident. "Update" hands the
// download page to the system browser, then closes; the client goes on as
// before either way.
class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    // Long release notes scroll instead of pushing the buttons off screen.
    static constexpr int kMaxTextHeight = 320;

    // An offer of kind Dialog; `opener` defaults to the system browser.
    UpdateDialog(const UpdateOffer& offer, WebLink::Opener opener, QWidget* parent = nullptr);

    // Shows what a finished check found: the dialog over `window`, the message
    // "This is the latest version" through `context`, or nothing. Returns the
    // dialog when it opened one. Nothing opens once the window is gone.
    static UpdateDialog* present(const UpdateOffer& offer, QWidget* window, ScreenContext* context,
                                 const WebLink::Opener& opener = {});

    QString title() const;
    QString text() const;
    QPushButton* updateButton() const { return m_update; }
    // Null for a mandatory update.
    QPushButton* cancelButton() const { return m_cancel; }

public slots:
    // Escape ends up here; only the buttons close the dialog.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void openDownloadPage();
    void fitText();

    QUrl m_url;
    WebLink::Opener m_opener;
    QLabel* m_title;
    QLabel* m_text;
    QScrollArea* m_textArea;
    QPushButton* m_update;
    QPushButton* m_cancel = nullptr;
};

} // namespace kestro
