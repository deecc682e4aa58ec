#pragma once

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace kestro {

class AppCore;

// Makes a screen inside `parent`; pages and pushed screens alike.
using ScreenBuilder = std::function<QWidget*(AppCore& core, QWidget* parent)>;

// One page of the main window. The table of them is the one place a page is
// declared: the shell builds and lists them from it, the route table takes
// their routes from it, and the screenshot tool walks it. Screens pushed over
// the window have a table of their own (app/Routes.h).
struct ShellPage
{
    // The named route of the page; empty for a page no route names.
    QString route;
    // Catalogue key of the sidebar label, also the label when the key is missing.
    QString titleKey;
    // Sidebar icon, ":/icons/<icon>.svg".
    QString icon;
    // Builds the page, once, for the life of the window.
    ScreenBuilder build;

    QString title() const;
    QString iconPath() const;
};

// The pages in sidebar order: an entry's position is its sidebar index.
const QList<ShellPage>& shellPages();

} // namespace kestro
