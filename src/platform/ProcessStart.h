#pragma once

#include <QCoroTask>

class QProcess;

namespace kestro {

// Starts the process and completes once it runs (true) or has failed to
// start (false). Unlike waiting for "started", a missing program answers at
// once instead of after a timeout.
QCoro::Task<bool> startProcess(QProcess& process);

} // namespace kestro
