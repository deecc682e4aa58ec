/*
 * Follows one drag from press() through move() to release(); without an origin from press(), moves
 * count for nothing.
 */
#include "pages/home/PullToRefresh.h"

#include <algorithm>

namespace kestro {

void PullToRefresh::press(double y, bool listAtTop)
{
    m_origin = listAtTop ? std::optional<double>(y) : std::nullopt;
    m_distance = 0.0;
    m_pulling = false;
}

double PullToRefresh::move(double y)
{
    if (!m_origin)
        return 0.0;
    m_distance = std::max(0.0, y - *m_origin);
    // Once set, this holds until release: moving 9 down and back to 5 returns 5, not 0.
    if (m_distance > kSlop)
        m_pulling = true;
    return m_pulling ? m_distance : 0.0;
}

bool PullToRefresh::release()
{
    const bool refresh = m_pulling && m_distance >= kThreshold;
    m_origin.reset();
    m_distance = 0.0;
    m_pulling = false;
    return refresh;
}

} // namespace kestro
