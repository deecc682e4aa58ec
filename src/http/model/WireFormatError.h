#pragma once

#include <stdexcept>
#include <string>

namespace kestro {

// A service answer or a cached list that does not have the shape the records
// expect. The message names the record and the member, never the value: values
// can be tokens or e-mail addresses and messages end up in the debug log.
class WireFormatError : public std::runtime_error
{
public:
    explicit WireFormatError(const std::string& message)
        : std::runtime_error(message)
    {
    }

    // "Line.port: expected an integer"
    static WireFormatError member(const char* record, const char* key, const char* expected)
    {
        return WireFormatError(std::string(record) + '.' + key + ": expected " + expected);
    }

    // Puts where a nested failure happened in front of its message, so a bad
    // element deep in a list still says which element it was.
    WireFormatError within(const std::string& where) const
    {
        return WireFormatError(where + ": " + what());
    }
};

} // namespace kestro
