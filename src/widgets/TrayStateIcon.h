#pragma once

#include "connection/ConnectionStatus.h"

#include <QIcon>
#include <QList>

namespace kestro {

// The tray's picture of the connection: the application's shield on its dark
// tile, filled when connected, outlined in grey when not, amber and half
// filled while connecting, red with a bar and dot after a failure or drop,
// red and filled with a bar across while a tunnel's guard blocks traffic.
// The tile keeps each shield legible on light and dark panels alike; the
// states differ in shape as well as colour.
class TrayStateIcon
{
public:
    static QIcon make(ConnectionStatus::Phase phase);
    // One picture, drawn for its pixel size (the sizes trays ask for are
    // drawn each on their own grid rather than scaled from a larger one).
    static QPixmap draw(ConnectionStatus::Phase phase, int size);
    static QList<int> sizes() { return { 16, 22, 24, 32, 48, 64 }; }
};

} // namespace kestro
