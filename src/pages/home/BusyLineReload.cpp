#include "pages/home/BusyLineReload.h"

#include "connection/lines/LineList.h"
#include "shared/BusyScope.h"
#include "shared/ScreenContext.h"

#include <QCoroTask>
#include <memory>

namespace kestro {

void reloadLinesShowingBusy(LineList& lines, ScreenContext* context, QObject* owner)
{
    // Shown at once, also when no request goes out (signed out). Once the
    // request is out, the refresh holds the indicator itself until the
    // answer is handled; this scope only bridges the time before that. Held
    // by the callback, so it ends whether or not the owner is still there.
    auto busy = std::make_shared<BusyScope>(context);
    QCoro::connect(lines.initLines(context), owner, [busy](bool) { busy->release(); });
}

} // namespace kestro
