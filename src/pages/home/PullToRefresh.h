#pragma once

#include <optional>

namespace kestro {

// The pull-to-refresh gesture of a list, fed with pointer positions: a drag
// that starts while the list shows its top and moves down far enough asks
// for a refresh when released. Small movements stay clicks.
class PullToRefresh
{
public:
    static constexpr double kThreshold = 60.0;
    // Movement below this is a shaky click, not a pull.
    static constexpr double kSlop = 8.0;

    void press(double y, bool listAtTop);
    // The pull distance now, 0 while the drag is not a pull.
    double move(double y);
    // Ends the gesture; true when the pull was long enough to refresh.
    bool release();

    bool isPulling() const { return m_pulling; }
    double distance() const { return m_distance; }

private:
    std::optional<double> m_origin;
    double m_distance = 0.0;
    bool m_pulling = false;
};

} // namespace kestro
