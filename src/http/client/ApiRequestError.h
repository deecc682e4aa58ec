#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace kestro {

// How a service call that could not deliver its result ends. By the time it
// is thrown the user has been told (or, for an unusable answer, the reason logged).
class ApiRequestError : public std::runtime_error
{
public:
    enum class Kind {
        NoAnswer, // refused, unreachable or timed out
        Status, // an answer with a status outside 2xx
        UnusableAnswer, // a 2xx answer that cannot be read as the expected record
    };

    ApiRequestError(Kind kind, const QString& description, int status = 0)
        : std::runtime_error(description.toStdString())
        , m_kind(kind)
        , m_status(status)
    {
    }

    Kind kind() const { return m_kind; }
    // The HTTP status of the answer, if one came.
    std::optional<int> status() const
    {
        return m_status != 0 ? std::optional<int>(m_status) : std::nullopt;
    }

private:
    Kind m_kind;
    int m_status;
};

} // namespace kestro
