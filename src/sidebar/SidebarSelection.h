#pragma once

#include "sidebar/CollapsibleItem.h"

#include <QList>

namespace kestro {

// The sidebar's entries and which one is selected. Exactly one entry is
// selected at any time the list is not empty.
class SidebarSelection
{
public:
    // Takes the first entry marked selected; when none is, the previous
    // selection stays (held within the new list), so a rebuild with fresh
    // labels does not lose the user's place.
    void setItems(QList<CollapsibleItem> items);

    const QList<CollapsibleItem>& items() const { return m_items; }
    int selectedIndex() const { return m_selected; }

    // Selects the entry and runs its press action once. Pressing the entry
    // that is already selected, or an index outside the list, does nothing.
    // Answers whether the selection moved.
    bool press(int index);

private:
    QList<CollapsibleItem> m_items;
    int m_selected = 0;
};

} // namespace kestro
