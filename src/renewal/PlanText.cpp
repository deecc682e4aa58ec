#include "renewal/PlanText.h"

#include "l10n/S.h"

#include <QStringList>

#include <cmath>

namespace kestro::PlanText {

QString amount(double price)
{
    // Rounded in hundredths, so 1999 is 19.99 and never 19.98 through the
    // binary form of 19.99. No plan costs ten trillion; a little beyond that
    // a double stops holding every hundredth, and further on the casts below
    // would leave qint64's range (undefined): such a price is not shown.
    const double hundredths = std::round(price);
    if (!std::isfinite(hundredths) || std::fabs(hundredths) >= kLargestPrice)
        return {};
    const double whole = price / 100.0;
    if (whole == std::floor(whole))
        return QString::number(static_cast<qint64>(whole));
    const qint64 cents = static_cast<qint64>(hundredths);
    const qint64 units = cents / 100;
    const qint64 rest = std::llabs(cents % 100);
    const QString sign = cents < 0 && units == 0 ? QStringLiteral("-") : QString();
    return sign + QString::number(units) + u'.'
        + QStringLiteral("%1").arg(rest, 2, 10, QChar(u'0'));
}

QString price(const Plan& plan)
{
    const QString figure = plan.price ? amount(*plan.price) : QString();
    if (plan.price && figure.isEmpty())
        return {};
    return plan.currencysymbol.value_or(QString()) + figure;
}

QString term(const Plan& plan)
{
    QStringList parts;
    if (plan.lifetime && !plan.lifetime->isEmpty())
        parts.append(*plan.lifetime);
    if (plan.timeunit && !plan.timeunit->isEmpty())
        parts.append(S::lookup(*plan.timeunit, *plan.timeunit));
    return parts.join(u' ');
}

} // namespace kestro::PlanText
