#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace kestro {

using QueryItems = QList<std::pair<QString, QString>>;

// The query string the service signs its expectations against: keys and
// values as UTF-8, form-encoded, in the given order. Built by hand because
// QUrlQuery leaves characters such as '/' and '\'' as they are.
class QueryString
{
public:
    // Letters, digits and "-._~" stay, a space becomes '+', every other byte
    // becomes %XX with upper-case hex digits.
    static QByteArray encode(const QString& text);
    // "k=v&k=v" of the encoded items.
    static QByteArray build(const QueryItems& items);
    // `added` appended to `existing`; a key already present keeps its place
    // and takes the added value.
    static QueryItems merge(QueryItems existing, const QueryItems& added);
};

} // namespace kestro
