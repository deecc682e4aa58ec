#pragma once

#include "http/api/user/RestClient.h"
#include "shared/BuildConfig.h"

#include <QCoroTask>

namespace kestro {

class ScreenContext;

// Builds the client for one service call. Nothing is kept between calls, so a
// new host index, token or device identifier is seen by the next one.
class APIClient
{
public:
    // Messages of the call go to `context` (may be null, or close meanwhile).
    static QCoro::Task<RestClient> create(ScreenContext* context,
                                          const BuildConfig& config = BuildConfig::compiledIn());
};

} // namespace kestro
