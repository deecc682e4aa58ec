#pragma once

#include "http/model/JsonRead.h"
#include "http/model/JsonWriter.h"
#include "http/model/WirePayload.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace kestro {

// The envelope around every service answer. Payload is what `entities` holds
// for one endpoint: a record, a QList of records, or QJsonValue for answers
// whose payload nobody reads. `code` is 200 on success; any other value is a
// service error that the caller handles, not a failure to read.
template <typename Payload> struct ResultOf
{
    // The braces, here and in every wire record, let a designated initializer
    // name a few members without tripping -Wmissing-field-initializers.
    std::optional<bool> status {};
    std::optional<qint64> code {};
    std::optional<bool> result {};
    std::optional<QString> action {};
    std::optional<QString> description {};
    std::optional<QString> cursor {};
    std::optional<QString> uri {};
    std::optional<Payload> entities {};
    std::optional<qint64> timestamp {};
    std::optional<QString> organization {};
    std::optional<QString> application {};

    // Throws WireFormatError when a member, or anything inside entities, has
    // the wrong JSON type. Null entities are absent, not an empty list.
    static ResultOf fromJson(const QJsonObject& object)
    {
        const JsonRead read(object, "Result");
        const auto raw = read.value("entities");
        return {
            .status = read.boolean("status"),
            .code = read.integer("code"),
            .result = read.boolean("result"),
            .action = read.text("action"),
            .description = read.text("description"),
            .cursor = read.text("cursor"),
            .uri = read.text("uri"),
            .entities = raw ? std::optional(WirePayload<Payload>::read(*raw, "Result.entities"))
                            : std::nullopt,
            .timestamp = read.integer("timestamp"),
            .organization = read.text("organization"),
            .application = read.text("application"),
        };
    }

    void writeJson(JsonWriter& writer) const
    {
        writer.beginObject();
        writer.member("status", status);
        writer.member("code", code);
        writer.member("result", result);
        writer.member("action", action);
        writer.member("description", description);
        writer.member("cursor", cursor);
        writer.member("uri", uri);
        writer.member("entities", entities);
        writer.member("timestamp", timestamp);
        writer.member("organization", organization);
        writer.member("application", application);
        writer.endObject();
    }

    QByteArray toJsonText() const
    {
        JsonWriter writer;
        writeJson(writer);
        return writer.text();
    }

    friend bool operator==(const ResultOf&, const ResultOf&) = default;
};

} // namespace kestro
