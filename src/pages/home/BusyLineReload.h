#pragma once

class QObject;

namespace kestro {

class LineList;
class ScreenContext;

// Reloads the line list behind the busy indicator, shown until the service's
// answer (or failure) is handled, or at once hidden again when no request
// goes out (signed out).
void reloadLinesShowingBusy(LineList& lines, ScreenContext* context, QObject* owner);

} // namespace kestro
