#pragma once

#include "widgets/WebLink.h"

#include <QTextBrowser>

namespace kestro {

// Shows a notice's HTML from the service. Nothing it names is read or
// fetched: every picture, style sheet and page it asks for (file:, data:,
// http:, a relative name) resolves to an empty stand-in, so a notice can
// neither make the client call out to anyone nor read a local file (a
// picture of /dev/zero once froze the window and ate gigabytes). Links go to
// the system browser, and only web addresses do (a javascript: or file:
// link does nothing). Tooltips (the title attribute) show as plain text.
// Qt's rich text runs no script, and text that is not valid HTML shows as
// text.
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
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();

    WebLink::Opener m_opener;
    QList<QUrl> m_refused;
};

} // namespace kestro
