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
    QString osVersion() const override;
    std::chrono::microseconds now() const override;
    QString buildNumber() const override;
    CommandRunner& commandRunner() const override;
    QString currentDesktop() const override;
    bool hasProgram(const QString& name) const override;
};

} // namespace kestro
