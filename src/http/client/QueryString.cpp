/*
 * Turns ordered key-value pairs into form-encoded query text. merge() compares keys as plain text,
 * so it belongs before build(), which encodes both sides of each pair.
 */
#include "http/client/QueryString.h"

#include <algorithm>

namespace kestro {

namespace {

bool staysAsIs(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
        || c == '.' || c == '_' || c == '~';
}

} // namespace

QByteArray QueryString::encode(const QString& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    // Worst case: each byte becomes three characters.
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (staysAsIs(c)) {
            out.append(c);
        } else if (c == ' ') {
            out.append('+');
        } else {
            // Where char is signed, a byte such as 0xC3 would be negative and index outside kHex.
            // "é" is C3 A9 in UTF-8 and becomes "%C3%A9".
            const auto byte = static_cast<unsigned char>(c);
            out.append('%');
            out.append(kHex[byte >> 4]);
            out.append(kHex[byte & 0x0f]);
        }
    }
    return out;
}

QByteArray QueryString::build(const QueryItems& items)
{
    QByteArray out;
    for (const auto& [key, value] : items) {
        if (!out.isEmpty())
            out.append('&');
        out.append(encode(key));
        out.append('=');
        out.append(encode(value));
    }
    return out;
}

QueryItems QueryString::merge(QueryItems existing, const QueryItems& added)
{
    for (const auto& item : added) {
        // Only the first match is changed. Appended items are searched too, so a key given twice
        // in `added` ends with its last value.
        auto it = std::find_if(existing.begin(), existing.end(),
                               [&](const auto& present) { return present.first == item.first; });
        if (it != existing.end())
            it->second = item.second;
        else
            existing.append(item);
    }
    return existing;
}

} // namespace kestro
