/*
 * Turns JSON text into a hash of finished messages for one locale. builtIn checks the name, reads
 * the resource and passes its bytes to fromJson, which fills placeholders while inserting, so
 * message is a plain hash lookup. Failure at any of these steps gives an empty optional, never a
 * partly filled catalogue.
 */
#include "l10n/MessageCatalogue.h"

#include "shared/BuildConfig.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

namespace kestro {

const QStringList& MessageCatalogue::builtInNames()
{
    static const QStringList names {
        QStringLiteral("en"),    QStringLiteral("ja_JP"), QStringLiteral("ko_KR"),
        QStringLiteral("zh_CN"), QStringLiteral("zh_TW"),
    };
    return names;
}

std::optional<MessageCatalogue> MessageCatalogue::builtIn(const QString& name,
                                                          const BuildConfig& config)
{
    // The comparison is exact and case-sensitive, so "zh_tw" stops here without a warning, before
    // the name becomes part of a path.
    if (!builtInNames().contains(name))
        return std::nullopt;
    QFile file(u":/l10n/" % name % u".json");
    if (!file.open(QIODevice::ReadOnly)) {
        // The build checks every catalogue, so this means a broken package.
        qWarning("Message catalogue %s is missing from the resources", qUtf8Printable(name));
        return std::nullopt;
    }
    return fromJson(name, file.readAll(), config);
}

std::optional<MessageCatalogue>
MessageCatalogue::fromJson(const QString& name, const QByteArray& json, const BuildConfig& config)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A top-level array parses without error, hence the separate test for an object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning("Message catalogue %s cannot be read: %s", qUtf8Printable(name),
                 qUtf8Printable(error.errorString()));
        return std::nullopt;
    }
    MessageCatalogue catalogue;
    catalogue.m_localeName = name;
    const QJsonObject object = document.object();
    catalogue.m_messages.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // toString gives an empty string for numbers, nulls and nested values, so the one test
        // below drops them along with blank texts.
        QString text = it.value().toString();
        if (!text.isEmpty())
            catalogue.m_messages.insert(it.key(), fillPlaceholders(std::move(text), config));
    }
    return catalogue;
}

QString MessageCatalogue::fillPlaceholders(QString text, const BuildConfig& config)
{
    return text.replace(QLatin1String("{website}"), config.website);
}

std::optional<QString> MessageCatalogue::message(const QString& key) const
{
    const auto it = m_messages.constFind(key);
    if (it == m_messages.constEnd())
        return std::nullopt;
    return *it;
}

QStringList MessageCatalogue::keys() const
{
    QStringList keys = m_messages.keys();
    // QHash has no defined order, so the keys are sorted to give the same list each time.
    keys.sort();
    return keys;
}

} // namespace kestro
