#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;
class QPushButton;

namespace kestro {

// The client's one, dark look: colours and text sizes every screen draws with.
struct Theme
{
    QString fontFamily;
    QColor pageBackground;
    QColor primary;
    QColor error;
    QColor appBarBackground;
    int appBarElevation = 0;
    QColor card;
    QColor secondaryHeader;
    QColor textCursor;
    QColor buttonFill; // the main action's button
    QColor destructiveFill; // an action that cannot be taken back, or must be taken
    QColor divider;
    QColor unselectedControl;
    QColor unselectedTabLabel;
    QColor icon;
    QColor primaryIcon;
    QColor floatingButtonBackground;
    QColor text;

    // Point sizes of the text styles.
    int display1 = 96, display2 = 60, display3 = 48, display4 = 34, display5 = 24, display6 = 20;
    int subtitle1 = 16, subtitle2 = 14;
    int body1 = 16, body2 = 14;
    int caption = 12;
    int button = 16;
    int overline = 10;

    int fadeMilliseconds = 200;

    QPalette palette() const;
    QFont font(int pixelSize) const;
    QString styleSheet() const;
};

const Theme& customDarkTheme();

// How a push button of ours is drawn: filled for a screen's main action,
// outlined for the one beside it, destructive (filled red) for the action an
// alert urges or warns about.
enum class ButtonLook { Filled, Outlined, Destructive };
void applyButtonLook(QPushButton& button, ButtonLook look);

// Loads the shipped typeface and applies palette, font and style to the application.
void applyTheme(QApplication& app, const Theme& theme);

} // namespace kestro
