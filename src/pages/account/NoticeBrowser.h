#pragma once

#include "pages/sign_in/WebLink.h"

#include <QTextBrowser>

namespace kestro {

// Shows a notice's HTML from the service. Nothing it names is fetched:
// images and style sheets resolve to nothing, so a notice cannot make the
// client call out to anyone. Links go to the system browser, and only web
// addresses do (a javascript: or file: link does nothing). Qt's rich text
// runs no script, and text that is not valid HTML shows as text.
class NoticeBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    explicit NoticeBrowser(WebLink::Opener opener = {}, QWidget* parent = nullptr);

    // Every resource the HTML asked for, in order; for tests and the log.
    const QList<QUrl>& refusedResources() const { return m_refused; }

    QVariant loadResource(int type, const QUrl& name) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    WebLink::Opener m_opener;
    QList<QUrl> m_refused;
};

} // namespace kestro
