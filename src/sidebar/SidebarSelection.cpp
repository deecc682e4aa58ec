#include "sidebar/SidebarSelection.h"

#include <algorithm>

namespace kestro {

void SidebarSelection::setItems(QList<CollapsibleItem> items)
{
    m_items = std::move(items);
    const auto marked = std::find_if(m_items.cbegin(), m_items.cend(),
                                     [](const CollapsibleItem& item) { return item.selected; });
    if (marked != m_items.cend())
        m_selected = static_cast<int>(marked - m_items.cbegin());
    else
        m_selected = std::clamp(m_selected, 0, std::max(0, static_cast<int>(m_items.size()) - 1));
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i].selected = i == m_selected;
}

bool SidebarSelection::press(int index)
{
    if (index < 0 || index >= m_items.size() || index == m_selected)
        return false;
    m_items[m_selected].selected = false;
    m_items[index].selected = true;
    m_selected = index;
    // The state is settled before the action runs, and the action is a copy:
    // an action that rebuilds the list (and so destroys the original) is safe.
    const std::function<void()> action = m_items.at(index).onPressed;
    if (action)
        action();
    return true;
}

} // namespace kestro
