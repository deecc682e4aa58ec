#pragma once

#include "connection/controller/LineService.h"

#include <QPointer>

namespace kestro {

class ScreenContext;

// LineService over the real API: a fresh client per call, as every screen uses.
class ApiLineService final : public LineService
{
public:
    explicit ApiLineService(ScreenContext* context);

    QCoro::Task<ResultLines> lines() override;
    QCoro::Task<ResultLine> lineConnect(LineConnect request) override;

private:
    QPointer<ScreenContext> m_context;
};

} // namespace kestro
