#pragma once

#include <QIcon>
#include <QString>

#include <functional>

namespace kestro {

// One sidebar entry. The sidebar keeps its own copy of the list and moves the
// selected flag between entries as the user presses them.
struct CollapsibleItem
{
    QString label;
    // Drawn tinted in the selected or unselected icon colour; when it is null,
    // `glyph` is drawn in the label font instead.
    QIcon icon;
    QString glyph;
    std::function<void()> onPressed;
    bool selected = false;
};

} // namespace kestro
