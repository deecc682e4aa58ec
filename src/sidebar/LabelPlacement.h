#pragma once

#include <QtGlobal>

namespace kestro {

// How an entry's label is drawn at the panel's current width: it fades and
// grows in as the panel widens, sliding out from behind the icon.
struct LabelPlacement
{
    qreal opacity = 0;
    qreal scale = 0;
    qreal offsetX = 0;

    bool operator==(const LabelPlacement&) const = default;
};

} // namespace kestro
