#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kestro {

// Typed access to the members of one decoded JSON object. Absent and null both
// read as std::nullopt; a member of the wrong JSON type throws WireFormatError,
// which fails the whole answer instead of leaving a half-read record behind.
class JsonRead
{
public:
    // record names the record in error messages; it must be a string literal.
    JsonRead(const QJsonObject& object, const char* record)
        : m_object(object)
        , m_record(record)
    {
    }

    std::optional<QString> text(const char* key) const;
    // A whole JSON number that fits a qint64. The parser cannot tell 30 from
    // 30.0, so an integral value written with a fraction is accepted too.
    std::optional<qint64> integer(const char* key) const;
    std::optional<bool> boolean(const char* key) const;
    // Any JSON number.
    std::optional<double> number(const char* key) const;
    // Any JSON value but null, as it is.
    std::optional<QJsonValue> value(const char* key) const;

    const char* record() const { return m_record; }

private:
    std::optional<QJsonValue> present(const char* key) const;

    QJsonObject m_object;
    const char* m_record;
};

} // namespace kestro
