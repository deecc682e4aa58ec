#pragma once

#include "http/model/ResultTypes.h"
#include "http/model/request/LineConnect.h"

#include <QCoroTask>

namespace kestro {

// The two service calls the connection side makes. Behind an interface so
// the controller and the line list can be driven without a network.
class LineService
{
public:
    virtual ~LineService() = default;
    virtual QCoro::Task<ResultLines> lines() = 0;
    virtual QCoro::Task<ResultLine> lineConnect(LineConnect request) = 0;
};

} // namespace kestro
