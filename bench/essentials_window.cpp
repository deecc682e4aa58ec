// A second reference beside the bare window: the same window, but with what
// any build of this client must carry before its own code does anything.
// It loads the libraries the client links for its service calls, icons and
// payload key (Qt Network, Qt Svg, OpenSSL's libcrypto), draws one line of
// text in the bundled Montserrat fonts (the font stack, shaping, and the
// accessibility bridge a label wakes) and makes one plain-http request to the
// local service, as the client's start-up does. The client's distance from
// this window is what its own code and design cost.
#include "FirstPaintProbe.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <openssl/evp.h>

int main(int argc, char** argv)
{
    const qint64 launchedAt = kestro::bench::launchTime(argc, argv);
    const qint64 mainEnteredAt = kestro::bench::nowNanoseconds();
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    kestro::bench::FirstPaintProbe probe(launchedAt);
    probe.watch(app);

    // Referenced, so the linker keeps the library as the client's build does.
    if (EVP_aes_128_cbc() == nullptr)
        return 2;
    QSvgRenderer svg;
    // Mapped and handed over in place, as the client registers its copies.
    for (const char* name : { "Montserrat-Regular.ttf", "Montserrat-SemiBold.ttf" }) {
        auto* file = new QFile(QStringLiteral(KESTRO_FONT_DIR "/") + QLatin1String(name), &app);
        const uchar* bytes = file->open(QIODevice::ReadOnly) ? file->map(0, file->size()) : nullptr;
        if (!bytes
            || QFontDatabase::addApplicationFontFromData(
                   QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), file->size()))
                < 0)
            return 3;
    }

    QWidget window;
    window.resize(800, 700);
    window.setWindowTitle(QStringLiteral("essentials"));
    auto* layout = new QVBoxLayout(&window);
    auto* label = new QLabel(QStringLiteral("Kestro VPN"), &window);
    QFont font(QStringLiteral("Montserrat"));
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    layout->addWidget(label, 0, Qt::AlignHCenter | Qt::AlignTop);
    window.show();

    QNetworkAccessManager network;
    QNetworkReply* reply
        = network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:5087/generate_204"))));
    QObject::connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);

    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    QApplication::exec();
    return probe.report(mainEnteredAt);
}
