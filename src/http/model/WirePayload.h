#pragma once

#include "http/model/WireFormatError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <string>

namespace kestro {

// Reads the payload of an envelope (or a cached list) as one of three shapes:
// a record, a list of records, or the raw JSON value. `where` names the
// position for error messages, such as "Result.entities".
template <typename Record> struct WirePayload
{
    static Record read(const QJsonValue& value, const std::string& where)
    {
        if (!value.isObject())
            throw WireFormatError(where + ": expected an object");
        try {
            return Record::fromJson(value.toObject());
        } catch (const WireFormatError& error) {
            throw error.within(where);
        }
    }
};

// Every element must be an object: one bad element fails the whole list, so a
// caller never shows a list with rows silently missing.
template <typename Record> struct WirePayload<QList<Record>>
{
    static QList<Record> read(const QJsonValue& value, const std::string& where)
    {
        if (!value.isArray())
            throw WireFormatError(where + ": expected an array");
        const QJsonArray array = value.toArray();
        QList<Record> list;
        list.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i)
            list.append(
                WirePayload<Record>::read(array.at(i), where + '[' + std::to_string(i) + ']'));
        return list;
    }
};

template <> struct WirePayload<QJsonValue>
{
    static QJsonValue read(const QJsonValue& value, const std::string&) { return value; }
};

} // namespace kestro
