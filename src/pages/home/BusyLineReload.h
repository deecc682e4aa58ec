#pragma once

class QObject;

namespace kestro {

class LineList;
class ScreenContext;

// Reloads the line list behind the busy indicator. The service's answer (or
// failure) hides the indicator; when no request goes out at all (signed out
// meanwhile), nothing would, so it is hidden here. Nothing is hidden once
// `owner` is gone.
void reloadLinesShowingBusy(LineList& lines, ScreenContext* context, QObject* owner);

} // namespace kestro
