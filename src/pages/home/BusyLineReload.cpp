#include "pages/home/BusyLineReload.h"

#include "connection/lines/LineList.h"
#include "core/ScreenContext.h"

#include <QCoroTask>
#include <QPointer>

namespace kestro {

void reloadLinesShowingBusy(LineList& lines, ScreenContext* context, QObject* owner)
{
    if (context)
        context->showBusy();
    QCoro::connect(lines.initLines(), owner,
                   [guard = QPointer<ScreenContext>(context)](bool asked) {
                       if (!asked && guard)
                           guard->hideBusy();
                   });
}

} // namespace kestro
