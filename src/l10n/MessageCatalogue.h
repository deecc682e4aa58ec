#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestro {

struct BuildConfig;

// The texts of one interface language, by message key, as shipped in the
// catalogues/<name>.json resources.
class MessageCatalogue
{
public:
    // The locale names of the shipped catalogues: en, ja_JP, ko_KR, zh_CN, zh_TW.
    static const QStringList& builtInNames();

    // The shipped catalogue called name, with its placeholders filled in from
    // config; nothing when there is no such catalogue or it cannot be read.
    static std::optional<MessageCatalogue> builtIn(const QString& name, const BuildConfig& config);

    // Reads a flat JSON object of key -> text. Entries that are not texts, or
    // are empty, are left out so that the caller's default shows instead.
    static std::optional<MessageCatalogue> fromJson(const QString& name, const QByteArray& json,
                                                    const BuildConfig& config);

    // Replaces each "{website}" with the configured website address.
    static QString fillPlaceholders(QString text, const BuildConfig& config);

    const QString& localeName() const { return m_localeName; }
    // The text for key; nothing when the catalogue lacks it.
    std::optional<QString> message(const QString& key) const;
    qsizetype size() const { return m_messages.size(); }
    // The keys in sorted order.
    QStringList keys() const;

private:
    QString m_localeName;
    QHash<QString, QString> m_messages;
};

} // namespace kestro
