#pragma once

#include "http/model/ResultOf.h"
#include "http/model/response/Device.h"
#include "http/model/response/InviteCode.h"
#include "http/model/response/Line.h"
#include "http/model/response/Notice.h"
#include "http/model/response/Order.h"
#include "http/model/response/PaymentMethod.h"
#include "http/model/response/Plan.h"
#include "http/model/response/UserInfo.h"

#include <QList>

namespace kestro {

// One envelope type per endpoint answer.
using ResultUser = ResultOf<UserInfo>;
using ResultLines = ResultOf<QList<Line>>;
using ResultLine = ResultOf<Line>;
using ResultDevices = ResultOf<QList<Device>>;
using ResultInviteCode = ResultOf<InviteCode>;
using ResultNotice = ResultOf<QList<Notice>>;
using ResultPlan = ResultOf<QList<Plan>>;
using ResultPaymentMethod = ResultOf<QList<PaymentMethod>>;
using ResultOrder = ResultOf<Order>;

} // namespace kestro
