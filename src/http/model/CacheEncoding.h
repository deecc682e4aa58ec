#pragma once

#include "http/model/JsonWriter.h"
#include "http/model/WirePayload.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace kestro {

// The text form of the cached service lists in the preferences store. The
// encoding is byte-stable, so two lists are the same exactly when their texts
// (and so their MD5 digests) are.

template <class T> QByteArray writeList(const QList<T>& list)
{
    JsonWriter writer;
    writer.write(list);
    return writer.text();
}

// Parses cached JSON text that must be a single array or object; throws
// WireFormatError for anything else, including a damaged or empty value.
QJsonValue parseCachedJson(const QByteArray& jsonText);

// Throws WireFormatError when the text is not a JSON array of valid records.
template <class T> QList<T> readList(const QByteArray& jsonText)
{
    return WirePayload<QList<T>>::read(parseCachedJson(jsonText), "cached list");
}

// For the one cache that holds a single record (the account data).
template <class T> T readRecord(const QByteArray& jsonText)
{
    return WirePayload<T>::read(parseCachedJson(jsonText), "cached record");
}

// 32 lowercase hexadecimal digits.
QString md5Hex(const QByteArray& data);

} // namespace kestro
