#include "pages/account/NoticeBrowser.h"

#include <QAbstractTextDocumentLayout>
#include <QHelpEvent>
#include <QImage>
#include <QResizeEvent>
#include <QToolTip>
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

QVariant NoticeBrowser::loadResource(int type, const QUrl& name)
{
    m_refused.append(name);
    // Never a null value: given one, QTextDocument decodes a data: address
    // or reads a file: or relative name itself. Never an empty picture
    // either: given one, Qt's image handler loads the name from the disk. A
    // single clear pixel stands in for every picture, empty text for the rest.
    if (type == QTextDocument::ImageResource) {
        static const QImage clear = [] {
            QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
            pixel.fill(Qt::transparent);
            return pixel;
        }();
        return clear;
    }
    if (type == QTextDocument::StyleSheetResource)
        return QString();
    return QByteArray();
}

bool NoticeBrowser::event(QEvent* event)
{
    // Qt shows a title attribute as a tooltip, and a tooltip that looks like
    // markup is rendered as rich text, with a loader that reads files: show
    // it as the text it is.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QPoint at = viewport()->mapFromGlobal(help->globalPos());
        const QString tip = cursorForPosition(at).charFormat().toolTip();
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip), this);
        return true;
    }
    return QTextBrowser::event(event);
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
