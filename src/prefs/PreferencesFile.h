#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <variant>

namespace kestro {

// The text of the preferences file, apart from where the file lives: one
// JSON object, one member per key. A text is a JSON string; an integer is
// {"int": "<decimal>"}, a string because JSON readers keep numbers as
// doubles, which lose 64-bit values above 2^53. Each key has the type its
// declaration in Settings.h gives; a member of the other type, or of no
// usable shape, is skipped rather than failing the whole file.
class PreferencesFile
{
public:
    using Value = std::variant<qint64, QString>;

    struct Content
    {
        QHash<QString, Value> values;
        // A login token an older client left in the file; never in `values`.
        std::optional<QString> token;
        // Keys whose member was skipped, in the order the file has them.
        QStringList skippedKeys;
    };

    struct Reading
    {
        std::optional<Content> content;
        // Why there is no content: the text is no JSON object.
        QString error;
    };

    static Reading read(const QByteArray& text);
    // Where a file that cannot be read is kept: beside it, named after the
    // time it was found ("preferences.json.unreadable-20261216-093000"), with
    // a counter when that name is taken.
    static QString asidePath(const QString& filePath, const QDateTime& now,
                             const std::function<bool(const QString&)>& taken);

    // Indented, so that a person can read and edit the file.
    static QByteArray text(const QHash<QString, Value>& values,
                           const std::optional<QString>& token);
};

} // namespace kestro
