/*
 * Reads typed members out of a JSON object. Each reader goes through present(), so a missing
 * member and a null both give an empty optional, while a value of the wrong type throws
 * WireFormatError.
 */
#include "http/model/JsonRead.h"

#include "http/model/WireFormatError.h"

namespace kestro {

std::optional<QJsonValue> JsonRead::present(const char* key) const
{
    const QJsonValue value = m_object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}

std::optional<QString> JsonRead::text(const char* key) const
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        throw WireFormatError::member(m_record, key, "a string");
    return value->toString();
}

std::optional<qint64> JsonRead::integer(const char* key) const
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    // toInteger() falls back to its argument for fractions and for numbers
    // outside qint64; two different fallbacks tell that apart from a real 0 or 1.
    if (!value->isDouble() || value->toInteger(0) != value->toInteger(1))
        throw WireFormatError::member(m_record, key, "an integer");
    // Only whole numbers in range get here: for 1.5 the two calls above return 0 and 1, which
    // differ, so it throws.
    return value->toInteger();
}

std::optional<bool> JsonRead::boolean(const char* key) const
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    // Nothing is converted: 0, 1 and "true" are refused.
    if (!value->isBool())
        throw WireFormatError::member(m_record, key, "a boolean");
    return value->toBool();
}

std::optional<double> JsonRead::number(const char* key) const
{
    const auto value = present(key);
    if (!value)
        return std::nullopt;
    // Whole numbers pass too, but above 2^53 a double may lose their last digits; integer() keeps
    // them.
    if (!value->isDouble())
        throw WireFormatError::member(m_record, key, "a number");
    return value->toDouble();
}

std::optional<QJsonValue> JsonRead::value(const char* key) const
{
    // No type check here; the caller has to look at what kind of value it got.
    return present(key);
}

} // namespace kestro
