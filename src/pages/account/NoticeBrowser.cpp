#include "pages/account/NoticeBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QtMath>

namespace kestro {

NoticeBrowser::NoticeBrowser(WebLink::Opener opener, QWidget* parent)
    : QTextBrowser(parent)
    , m_opener(std::move(opener))
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { WebLink::open(url, m_opener); });
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &NoticeBrowser::fitHeight);
}

QVariant NoticeBrowser::loadResource(int, const QUrl& name)
{
    m_refused.append(name);
    return {};
}

QSize NoticeBrowser::sizeHint() const
{
    return { QTextBrowser::sizeHint().width(), height() };
}

QSize NoticeBrowser::minimumSizeHint() const
{
    return { 0, height() };
}

void NoticeBrowser::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        fitHeight();
}

void NoticeBrowser::fitHeight()
{
    // The page scrolls as a whole: the box is as tall as its text.
    document()->setTextWidth(viewport()->width());
    const int wanted = qCeil(document()->size().height()) + 2 * frameWidth();
    if (wanted != height())
        setFixedHeight(wanted);
}

} // namespace kestro
