// Renders the application's SVG mark to PNG files of given sizes at build
// time, so the icon sets of every system come from one drawing and no
// rendered picture is kept in the repository.
//
// Usage: kestro_icon_render SOURCE.svg SIZE:OUTPUT.png [SIZE:OUTPUT.png ...]

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

int main(int argc, char** argv)
{
    // No window is shown; the offscreen platform spares a display at build time.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        err << "usage: kestro_icon_render SOURCE.svg SIZE:OUTPUT.png...\n";
        return 64;
    }
    QSvgRenderer renderer(args.at(1));
    if (!renderer.isValid()) {
        err << "cannot read " << args.at(1) << '\n';
        return 1;
    }
    for (const QString& target : args.mid(2)) {
        const qsizetype colon = target.indexOf(u':');
        bool isNumber = false;
        const int size = target.left(colon).toInt(&isNumber);
        if (colon <= 0 || !isNumber || size <= 0 || size > 4096) {
            err << "not SIZE:OUTPUT: " << target << '\n';
            return 64;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        if (!image.save(target.mid(colon + 1), "PNG")) {
            err << "cannot write " << target.mid(colon + 1) << '\n';
            return 1;
        }
    }
    return 0;
}
