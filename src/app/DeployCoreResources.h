#pragma once

#include <QCoroTask>

class QWidget;

namespace kestro {

// The start-up step that puts the proxy core in place on the running system
// (SystemFacts::current()), from the resources built into the client. On
// macOS a failed grant is followed by a retry dialog over window (or the
// active window when null). Throws what CoreDeployment::deploy() throws.
QCoro::Task<> deployCoreResources(QWidget* window = nullptr);

} // namespace kestro
