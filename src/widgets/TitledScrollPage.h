#pragma once

class QLabel;
class QLayout;
class QWidget;

namespace kestro {

// The frame of a page that lists things: its title at the top, and below it
// `content` in a frameless area that scrolls when the list is taller than the
// window. Lays out `page` itself.
void layOutTitledScrollPage(QWidget* page, QLabel* title, QWidget* content);
// The same with a title bar of the caller's (a screen's way back and its title).
void layOutTitledScrollPage(QWidget* page, QLayout* titleBar, QWidget* content);

} // namespace kestro
