#pragma once

#include "connection/controller/LineService.h"
#include "shared/BuildConfig.h"

#include <QPointer>

namespace kestro {

class ScreenContext;

// LineService over the real API: a fresh client per call, as every screen uses.
class ApiLineService final : public LineService
{
public:
    explicit ApiLineService(ScreenContext* context, BuildConfig config = BuildConfig::compiledIn());

    QCoro::Task<ResultLines> lines() override;
    QCoro::Task<ResultLine> lineConnect(LineConnect request) override;

private:
    QPointer<ScreenContext> m_context;
    BuildConfig m_config;
};

} // namespace kestro
