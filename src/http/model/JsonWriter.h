#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace kestro {

class JsonWriter;

template <typename T>
concept JsonWritableRecord = requires(const T& record, JsonWriter& writer)
{
    record.writeJson(writer);
};

// Compact JSON text with members in the order they are written. QJsonObject
// sorts its keys, and the cached lists are compared by the digest of their
// text, so the text must depend on nothing but the values: the same record
// always gives the same bytes.
class JsonWriter
{
public:
    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    // Keys are the fixed ASCII names of the wire records.
    void key(const char* name);

    void writeNull();
    void write(bool value);
    void write(qint64 value);
    void write(int value) { write(static_cast<qint64>(value)); }
    void write(double value);
    void write(const QString& value);
    void write(const QJsonValue& value);
    // Would silently pick the bool overload.
    void write(const char*) = delete;

    template <typename T> void write(const std::optional<T>& value)
    {
        if (value)
            write(*value);
        else
            writeNull();
    }

    template <JsonWritableRecord T> void write(const T& record) { record.writeJson(*this); }

    template <typename T> void write(const QList<T>& list)
    {
        beginArray();
        for (const T& item : list)
            write(item);
        endArray();
    }

    template <typename T> void member(const char* name, const T& value)
    {
        key(name);
        write(value);
    }

    const QByteArray& text() const { return m_text; }

private:
    void beforeValue();
    void writeKey(const QString& name);
    void writeString(const QString& value);

    QByteArray m_text;
    // One entry per open object or array: whether it has an element yet.
    QList<bool> m_open;
    bool m_afterKey = false;
};

} // namespace kestro
