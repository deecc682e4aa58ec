#pragma once

#include "http/model/response/Plan.h"

#include <QString>

namespace kestro {

// The two lines of a plan tile.
namespace PlanText {

// Prices that round to this many hundredths or more (and NaN, infinities)
// are not shown.
inline constexpr double kLargestPrice = 1e15;

// `price` is in hundredths: a whole amount without decimals (3000 → "30"),
// anything else with exactly two, rounded to the nearest hundredth
// (2990 → "29.90", 5 → "0.05"); empty for a price that is not shown.
QString amount(double price);
// The currency symbol glued to the amount: "$29.90". Either part may be
// missing; the service is expected to send both. Empty when the price is
// one that is not shown.
QString price(const Plan& plan);
// "12 months": the count, a blank, the unit through the catalogue, or the
// unit as sent when the catalogue has no such key.
QString term(const Plan& plan);

} // namespace PlanText

} // namespace kestro
