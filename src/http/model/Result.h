#pragma once

#include "http/model/ResultOf.h"

#include <QJsonValue>

namespace kestro {

// The envelope with its payload left as decoded, for the endpoints whose
// callers look only at `code` and `result`.
using Result = ResultOf<QJsonValue>;

} // namespace kestro
