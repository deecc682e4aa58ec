#include "pages/home/BusyLineReload.h"

#include "connection/lines/LineList.h"
#include "shared/BusyScope.h"
#include "shared/ScreenContext.h"

#include <QCoroTask>
#include <memory>

namespace kestro {

void reloadLinesShowingBusy(LineList& lines, ScreenContext* context, QObject* owner)
{
    // Held by the callback, so the scope ends with the reload, whether or not
    // the owner is still there to hear it.
    auto busy = std::make_shared<BusyScope>(context);
    QCoro::connect(lines.initLines(), owner, [busy](bool) { busy->release(); });
}

} // namespace kestro
