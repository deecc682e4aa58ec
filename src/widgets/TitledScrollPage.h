#pragma once

class QLabel;
class QWidget;

namespace kestro {

// The frame of a page that lists things: its title at the top, and below it
// `content` in a frameless area that scrolls when the list is taller than the
// window. Lays out `page` itself.
void layOutTitledScrollPage(QWidget* page, QLabel* title, QWidget* content);

} // namespace kestro
