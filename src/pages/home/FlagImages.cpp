/*
 * Finds a country's flag among the bundled SVG pictures and draws it. Both entry points go through
 * one cache of parsed pictures, which has no lock and so belongs to a single thread.
 */
#include "pages/home/FlagImages.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace kestro {

namespace {

// Parsed once per country for the run; null for codes without a picture.
QSvgRenderer* rendererFor(const QString& country)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const QString code = country.toLower();
    const auto found = cache.constFind(code);
    // A stored null counts as found, so a code without a picture is not looked up again.
    if (found != cache.constEnd())
        return found->get();

    std::shared_ptr<QSvgRenderer> renderer;
    // The code becomes part of a resource path, so only two ASCII letters get that far; "GB" turns
    // into "gb" and passes, "g1" does not.
    const bool wellFormed = code.size() == 2 && code.at(0).isLetter() && code.at(1).isLetter()
        && code.at(0).unicode() < 128 && code.at(1).unicode() < 128;
    const QString path = QStringLiteral(":/flags/4x3/%1.svg").arg(code);
    if (wellFormed && QFile::exists(path)) {
        renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid())
            renderer.reset();
    }
    cache.insert(code, renderer);
    return renderer.get();
}

} // namespace

bool FlagImages::has(const QString& country)
{
    return rendererFor(country) != nullptr;
}

void FlagImages::paint(QPainter& painter, const QRectF& box, const QString& country)
{
    if (QSvgRenderer* renderer = rendererFor(country))
        renderer->render(&painter, box);
}

} // namespace kestro
