// Text from outside the client (the service, any device on the account,
// another program) is shown as the text it is: never as markup, never with a
// keyboard shortcut of its own, and never reading or fetching what it names.
// The one place that renders the service's HTML, the notice body, loads
// nothing at all.
#include "pages/about/UpdateDialog.h"
#include "pages/account/NoticeBrowser.h"
#include "pages/account/NoticeEntry.h"
#include "pages/account/ReferralDialog.h"
#include "pages/devices/DeviceRow.h"
#include "pages/home/LineSelectorButton.h"
#include "pages/renewal/PaymentMethodRow.h"
#include "pages/renewal/PlanTile.h"
#include "widgets/MessageBar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <functional>
#include <memory>

#ifdef Q_OS_LINUX
#include <sys/inotify.h>
#include <unistd.h>
#endif

using namespace kestro;
using namespace Qt::StringLiterals;

namespace {

// A folder with a picture and a style sheet in it that tells whether anyone
// opened anything inside it. Qt reads local files with plain open() calls;
// inotify sees every one, whichever part of Qt makes it.
class WatchedFolder
{
public:
    WatchedFolder()
    {
        write("picture.png", pngBytes());
        write("relative.png", pngBytes());
        write("style.css", "p { color: red }");
#ifdef Q_OS_LINUX
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        inotify_add_watch(m_fd, QFile::encodeName(m_dir.path()).constData(), IN_OPEN | IN_ACCESS);
#endif
    }
    ~WatchedFolder()
    {
#ifdef Q_OS_LINUX
        close(m_fd);
#endif
    }

    static bool canWatch()
    {
#ifdef Q_OS_LINUX
        return true;
#else
        return false;
#endif
    }

    QString path() const
    {
        return m_dir.path();
    }
    QString url(const char* name) const
    {
        return QUrl::fromLocalFile(m_dir.filePath(QLatin1String(name))).toString();
    }

    // The names opened or read since the last call.
    QStringList touched()
    {
        QStringList names;
#ifdef Q_OS_LINUX
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                names.append(event->len ? QString::fromUtf8(event->name) : u"(folder)"_s);
                at += sizeof(inotify_event) + event->len;
            }
        }
#endif
        return names;
    }

    // A 7 by 5 picture: the size tells it from the client's stand-in.
    static QByteArray pngBytes()
    {
        QImage image(7, 5, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

private:
    void write(const char* name, const QByteArray& bytes)
    {
        QFile file(m_dir.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
    int m_fd = -1;
};

// Shows a widget the way a screen would and lets every deferred layout,
// paint and resource request run.
void render(QWidget& widget)
{
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.grab();
    QTest::qWait(20);
}

using Factory = std::function<QWidget*(const QString& text)>;

} // namespace

Q_DECLARE_METATYPE(Factory)

class TestOutsideText : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<WatchedFolder> m_folder;
    QString m_cwd;

private slots:
    void init()
    {
        if (!WatchedFolder::canWatch())
            QSKIP("needs inotify to see a file being opened");
        m_folder = std::make_unique<WatchedFolder>();
        // Relative names resolve against the working folder.
        m_cwd = QDir::currentPath();
        QDir::setCurrent(m_folder->path());
    }
    void cleanup()
    {
        QDir::setCurrent(m_cwd);
        m_folder.reset();
    }

    // Each widget that shows a service's or a device's text, given the name
    // from the issue plus an "&" and a relative picture.
    void shownAsText_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::newRow("device name")
            << Factory([](const QString& text) -> QWidget* { return new DeviceRow(text, {}); });
        QTest::newRow("notice title") << Factory([](const QString& text) -> QWidget* {
            return new NoticeEntry(text, u"<p>body</p>"_s, [](const QUrl&) { return true; });
        });
        QTest::newRow("message bar") << Factory([](const QString& text) -> QWidget* {
            auto* window = new QWidget;
            window->resize(500, 300);
            (new MessageBar(window))->showMessage(text);
            return window;
        });
        QTest::newRow("chosen line") << Factory([](const QString& text) -> QWidget* {
            auto* selector = new LineSelectorButton;
            selector->setLabel(text);
            return selector;
        });
        QTest::newRow("plan tile") << Factory([](const QString& text) -> QWidget* {
            auto* tile = new PlanTile;
            tile->setSide(160);
            tile->setLines(text, text);
            return tile;
        });
        QTest::newRow("payment method")
            << Factory([](const QString& text) -> QWidget* { return new PaymentMethodRow(text); });
        QTest::newRow("referral text") << Factory([](const QString& text) -> QWidget* {
            return new ReferralDialog(
                InviteCode { .msg = text, .invitedNumber = 1, .receivedTime = 3600 });
        });
        QTest::newRow("update notes") << Factory([](const QString& text) -> QWidget* {
            return new UpdateDialog(
                UpdateOffer { .kind = UpdateOffer::Kind::Dialog, .title = text, .text = text },
                [](const QUrl&) { return true; });
        });
    }
    void shownAsText()
    {
        QFETCH(Factory, make);
        const QString text = u"<b>Bold</b> R&D <img src=\"%1\"><img src=\"relative.png\">"_s.arg(
            m_folder->url("picture.png"));
        std::unique_ptr<QWidget> widget(make(text));
        render(*widget);

        QCOMPARE(m_folder->touched(), QStringList());
        // Qt's own rule for whether a label renders markup.
        QList<QLabel*> labels = widget->findChildren<QLabel*>();
        int showing = 0;
        for (const QLabel* label : std::as_const(labels)) {
            if (!label->text().contains(u"Bold"_s))
                continue;
            ++showing;
            const bool rich = label->textFormat() == Qt::RichText
                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
            QVERIFY2(!rich, qPrintable(label->objectName()));
        }
        // A button reads "&D" as Alt+D and would press itself for it.
        QList<QAbstractButton*> buttons = widget->findChildren<QAbstractButton*>();
        if (auto* self = qobject_cast<QAbstractButton*>(widget.get()))
            buttons.append(self);
        for (const QAbstractButton* button : std::as_const(buttons)) {
            if (button->text().contains(u"Bold"_s)) {
                ++showing;
                QVERIFY2(button->shortcut().isEmpty(), qPrintable(button->text()));
            }
        }
        QVERIFY(showing > 0);
    }

    // Everything a notice's HTML can name: none of it is read, whether Qt's
    // document, its image handler or its style sheet import would ask.
    void noticeLoadsNothing_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("hover");
        QTest::newRow("file: picture") << u"<img src=\"${picture}\">"_s << false;
        QTest::newRow("absolute path") << u"<img src=\"${path}/picture.png\">"_s << false;
        QTest::newRow("relative name") << u"<p>x<img src=\"relative.png\"></p>"_s << false;
        QTest::newRow("sized picture")
            << u"<img src=\"${picture}\" width=\"300\" height=\"100000\">"_s << false;
        QTest::newRow("style sheet link")
            << u"<link rel=\"stylesheet\" type=\"text/css\" href=\"${style}\"><p>x</p>"_s << false;
        QTest::newRow("style sheet import")
            << u"<style>@import url(\"${style}\");</style><p>x</p>"_s << false;
        QTest::newRow("css background")
            << u"<p style=\"background-image: url(${picture})\">x</p>"_s << false;
        QTest::newRow("body background") << u"<body background=\"${picture}\">x</body>"_s << false;
        QTest::newRow("table background")
            << u"<table background=\"${picture}\"><tr><td>x</td></tr></table>"_s << false;
        // A title is a tooltip, and a tooltip that looks like markup is rich text.
        QTest::newRow("markup tooltip")
            << u"<p><span title='<img src=\"${picture}\">'>hover here</span></p>"_s << true;
    }
    void noticeLoadsNothing()
    {
        QFETCH(QString, html);
        QFETCH(bool, hover);
        html.replace(u"${picture}"_s, m_folder->url("picture.png"))
            .replace(u"${style}"_s, m_folder->url("style.css"))
            .replace(u"${path}"_s, m_folder->path());
        NoticeBrowser browser([](const QUrl&) { return true; });
        browser.setHtml(html);
        browser.resize(400, 200);
        render(browser);
        if (hover) {
            const QRect word = browser.cursorRect(browser.document()->find(u"hover"_s));
            const QPoint at = browser.viewport()->mapTo(&browser, word.center());
            QHelpEvent help(QEvent::ToolTip, at, browser.mapToGlobal(at));
            QApplication::sendEvent(&browser, &help);
            QTest::qWait(50);
        }
        QCOMPARE(m_folder->touched(), QStringList());
        if (!hover)
            QVERIFY(!browser.refusedResources().isEmpty());
    }

    // Qt decodes data: addresses itself when the browser's loader has no
    // answer; the picture must stay the blank stand-in.
    void noticeDecodesNoDataAddress()
    {
        const QUrl data(u"data:image/png;base64,"_s
                        + QString::fromLatin1(WatchedFolder::pngBytes().toBase64()));
        NoticeBrowser browser([](const QUrl&) { return true; });
        browser.setHtml(u"<p><img src=\"%1\"></p>"_s.arg(data.toString()));
        browser.resize(400, 200);
        render(browser);
        QCOMPARE(browser.refusedResources().size(), 1);
        const QVariant shown = browser.document()->resource(QTextDocument::ImageResource, data);
        QVERIFY(!shown.isNull());
        QVERIFY(qvariant_cast<QImage>(shown).width() <= 1);
        QCOMPARE(browser.loadResource(QTextDocument::StyleSheetResource, data).toString(),
                 QString());
    }

    // Nothing goes out to the network either.
    void noticeFetchesNoWebAddress()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const QString base = u"http://127.0.0.1:%1/"_s.arg(server.serverPort());
        NoticeBrowser browser([](const QUrl&) { return true; });
        browser.setHtml(
            u"<p><img src=\"%1p.png\"></p><link rel=\"stylesheet\" type=\"text/css\" href=\"%1s.css\">"_s
                .arg(base));
        browser.resize(400, 200);
        render(browser);
        QVERIFY(!server.waitForNewConnection(300));
        QCOMPARE(browser.refusedResources().size(), 2);
    }
};

QTEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"
