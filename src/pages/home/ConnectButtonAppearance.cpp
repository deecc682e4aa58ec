#include "pages/home/ConnectButtonAppearance.h"

#include "l10n/S.h"

namespace kestro {

ConnectButtonAppearance appearanceFor(ConnectionState state)
{
    // Blue grey and grey are the Material palette's primaries of those names.
    static const QColor blue(0x25, 0x70, 0xFC);
    static const QColor blueGrey(0x60, 0x7D, 0x8B);
    static const QColor grey(0x9E, 0x9E, 0x9E);
    const S& s = S::current();
    switch (state) {
    case ConnectionState::Connected:
        return { blue, s.Connected(), false };
    case ConnectionState::Connecting:
        return { blueGrey, s.Connecting(), true };
    case ConnectionState::Disconnecting:
        return { blueGrey, s.Disconnecting(), true };
    case ConnectionState::Blocked:
        // Material red: a state to act on, not to wait out.
        return { QColor(0xF4, 0x43, 0x36), s.traffic_blocked(), false };
    case ConnectionState::Disconnected:
        break;
    }
    return { grey, s.Disconnected(), false };
}

} // namespace kestro
