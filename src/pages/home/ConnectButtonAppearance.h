#pragma once

#include "connection/controller/ConnectionState.h"

#include <QColor>
#include <QString>

namespace kestro {

// How the connect button looks in one connection state.
struct ConnectButtonAppearance
{
    QColor colour; // of the button and its glow
    QString text; // in the current interface language
    bool pulsing = false;
};

ConnectButtonAppearance appearanceFor(ConnectionState state);

} // namespace kestro
