/*
 * Builds JSON by appending to m_text in one pass and places the commas itself. Every value and key
 * goes through beforeValue first, so callers only keep the order of calls: inside an object a key
 * and then one value, inside an array values alone, and one end call for each begin call. m_open
 * is the stack of containers still open; the text is complete once it is empty again. Raw
 * QJsonValue payloads take the same path recursively.
 */
#include "http/model/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <charconv>
#include <cmath>

namespace kestro {

void JsonWriter::beginObject()
{
    // Runs before the push, so it marks the parent as having an element, not the new object.
    beforeValue();
    m_text += '{';
    m_open.append(false);
}

void JsonWriter::endObject()
{
    Q_ASSERT(!m_open.isEmpty() && !m_afterKey);
    m_open.removeLast();
    m_text += '}';
}

void JsonWriter::beginArray()
{
    beforeValue();
    m_text += '[';
    m_open.append(false);
}

void JsonWriter::endArray()
{
    Q_ASSERT(!m_open.isEmpty() && !m_afterKey);
    m_open.removeLast();
    m_text += ']';
}

void JsonWriter::key(const char* name)
{
    writeKey(QString::fromLatin1(name));
}

void JsonWriter::writeKey(const QString& name)
{
    Q_ASSERT(!m_open.isEmpty() && !m_afterKey);
    // The comma belongs before the key; m_afterKey, set below, then keeps the value from adding
    // another.
    beforeValue();
    writeString(name);
    m_text += ':';
    m_afterKey = true;
}

// Writing 1 and 2 into an array gives [1,2 because the first call finds false and only sets it to
// true, while the second finds true and adds the comma. A value after a key or at the top level
// adds nothing.
void JsonWriter::beforeValue()
{
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (m_open.isEmpty())
        return;
    if (m_open.last())
        m_text += ',';
    m_open.last() = true;
}

void JsonWriter::writeNull()
{
    beforeValue();
    m_text += "null";
}

void JsonWriter::write(bool value)
{
    beforeValue();
    m_text += value ? "true" : "false";
}

void JsonWriter::write(qint64 value)
{
    beforeValue();
    m_text += QByteArray::number(value);
}

void JsonWriter::write(double value)
{
    // JSON has no spelling for infinities or NaN.
    if (!std::isfinite(value)) {
        // writeNull calls beforeValue itself; calling it here as well would put a stray comma
        // before null.
        writeNull();
        return;
    }
    beforeValue();
    // std::to_chars gives the shortest text that reads back to the same double
    // and, unlike printf or QByteArray::number, ignores the C locale.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    const QByteArray digits(buffer, end - buffer);
    m_text += digits;
    // Keeps a floating-point member recognisable as one: 30.0, not 30.
    if (!digits.contains('.') && !digits.contains('e'))
        m_text += ".0";
}

void JsonWriter::write(const QString& value)
{
    beforeValue();
    writeString(value);
}

void JsonWriter::write(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        write(value.toBool());
        break;
    // toInteger returns its default when the number is not a whole qint64, so two different
    // defaults tell the cases apart: 30 gives 30 twice, 2.5 gives 0 and then 1.
    case QJsonValue::Double:
        // The parser keeps whole numbers as integers; writing them back as
        // integers keeps a raw payload's text unchanged through a round trip.
        if (value.toInteger(0) == value.toInteger(1))
            write(value.toInteger());
        else
            write(value.toDouble());
        break;
    case QJsonValue::String:
        write(value.toString());
        break;
    case QJsonValue::Array: {
        beginArray();
        const QJsonArray array = value.toArray();
        for (const QJsonValue& element : array)
            write(element);
        endArray();
        break;
    }
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject object = value.toObject();
        // QJsonObject iterates in sorted key order, so the payload's original member order is not
        // kept. writeKey takes the QString because payload keys need not be Latin-1.
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            writeKey(it.key());
            write(it.value());
        }
        endObject();
        break;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        writeNull();
        break;
    }
}

void JsonWriter::writeString(const QString& value)
{
    static constexpr char hex[] = "0123456789abcdef";
    const QByteArray utf8 = value.toUtf8();
    m_text.reserve(m_text.size() + utf8.size() + 2);
    m_text += '"';
    for (const char c : utf8) {
        switch (c) {
        case '"':
            m_text += "\\\"";
            break;
        case '\\':
            m_text += "\\\\";
            break;
        case '\b':
            m_text += "\\b";
            break;
        case '\f':
            m_text += "\\f";
            break;
        case '\n':
            m_text += "\\n";
            break;
        case '\r':
            m_text += "\\r";
            break;
        case '\t':
            m_text += "\\t";
            break;
        default: {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20) {
                m_text += "\\u00";
                m_text += hex[byte >> 4];
                m_text += hex[byte & 0xf];
            } else {
                // Multi-byte UTF-8 sequences pass through unchanged.
                m_text += c;
            }
        }
        }
    }
    m_text += '"';
}

} // namespace kestro
