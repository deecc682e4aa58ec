#include "widgets/TitledScrollPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro {

void layOutTitledScrollPage(QWidget* page, QLabel* title, QWidget* content)
{
    // Margins live on the layout: the application style sheet resets a
    // label's own contents margins when it polishes it.
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(24, 16, 24, 16);
    titleRow->addWidget(title);
    layOutTitledScrollPage(page, titleRow, content);
}

void layOutTitledScrollPage(QWidget* page, QLayout* titleBar, QWidget* content)
{
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(titleBar);
    layout->addWidget(scroll, 1);
}

} // namespace kestro
