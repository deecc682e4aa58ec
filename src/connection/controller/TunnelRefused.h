#pragma once

#include "platform/TunnelCoreGrant.h"

#include <QString>

#include <stdexcept>

namespace kestro {

// The tunnel core was not allowed to run with its privilege (the prompt was
// dismissed or authorisation failed); nothing of it runs and the system
// proxy was left as it was.
class TunnelRefused : public std::runtime_error
{
public:
    TunnelRefused(TunnelGrant grant, const QString& detail)
        : std::runtime_error(detail.toStdString())
        , m_grant(grant)
    {
    }

    TunnelGrant grant() const { return m_grant; }

private:
    TunnelGrant m_grant;
};

} // namespace kestro
