#include "pages/home/BusyLineReload.h"

#include "connection/lines/LineList.h"
#include "shared/BusyScope.h"
#include "shared/ScreenContext.h"

#include <QCoroTask>
#include <memory>

namespace kestro {

void reloadLinesShowingBusy(LineList& lines, ScreenContext* context, QObject* owner)
{
    // Shared, so the scope ends when the reload does, or when the owner goes.
    auto busy = std::make_shared<BusyScope>(context);
    QCoro::connect(lines.initLines(), owner, [busy](bool) { busy->release(); });
}

} // namespace kestro
