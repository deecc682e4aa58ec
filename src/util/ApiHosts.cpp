#include "util/ApiHosts.h"

#include "shared/BuildConfig.h"

namespace kestro {

QString ApiHosts::entry(const BuildConfig& config, qint64 index)
{
    switch (isIndex(index) ? index : 0) {
    case 1:
        return QLatin1String("http://") + config.apiHostA;
    case 2:
        return QLatin1String("https://") + config.apiHostA;
    case 3:
        return QLatin1String("https://") + config.apiHostC;
    case 4:
        return QLatin1String("http://") + config.apiHostB;
    case 5:
        return QLatin1String("http://") + config.apiHostC;
    default:
        return QLatin1String("http://") + config.apiHostA + QLatin1String(":5087");
    }
}

} // namespace kestro
