#pragma once

#include "platform/SystemFacts.h"

namespace kestro {

// SystemFacts as Qt reports them for the running machine.
class HostSystemFacts final : public SystemFacts
{
public:
    OsKind os() const override;
    QString preferredLanguageTag() const override;
    QString machineId() const override;
};

} // namespace kestro
