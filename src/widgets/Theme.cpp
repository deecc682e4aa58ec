/*
 * Holds the client's colours and turns them into what Qt draws with: a palette, a font and a style
 * sheet. applyTheme() loads the typeface on its first call and then sets all three on the
 * application. Buttons join in one at a time through applyButtonLook(), which sets the "look"
 * property that the style sheet's selectors match. The names in those selectors and the names set
 * there must therefore stay the same.
 */
#include "widgets/Theme.h"

#include "shared/DebugLog.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPushButton>
#include <QResource>
#include <QStyle>

namespace kestro {

const Theme& customDarkTheme()
{
    // Built on the first call and shared from then on, so references to it stay valid until the
    // program ends. Members not named here, such as the text sizes, keep their defaults from the
    // struct, and the named ones must follow its declaration order.
    static const Theme theme {
        .fontFamily = QStringLiteral("Montserrat"),
        .pageBackground = QColor(0x3B, 0x3A, 0x48),
        .primary = QColor(0, 0, 0),
        .error = QColor(0xCF, 0x66, 0x79),
        .appBarBackground = QColor(0x3B, 0x3A, 0x48),
        .appBarElevation = 2,
        .card = QColor(0x1F, 0x1F, 0x1F),
        .secondaryHeader = QColor(0x1F, 0x1F, 0x32),
        .textCursor = QColor(0x69, 0x49, 0xC7),
        .buttonFill = QColor(0x69, 0x49, 0xC7),
        // The error red, darkened until white text on it reads at 5:1.
        .destructiveFill = QColor(0xA3, 0x3A, 0x4E),
        .divider = QColor(255, 255, 255, 153),
        .unselectedControl = QColor(Qt::gray),
        .unselectedTabLabel = QColor(255, 255, 255, 179),
        .icon = QColor(Qt::white),
        .primaryIcon = QColor(Qt::gray),
        .floatingButtonBackground = QColor(0x1F, 0x1F, 0x1F),
        .text = QColor(Qt::white),
    };
    return theme;
}

QPalette Theme::palette() const
{
    // Setting a role without a group sets it for the active, inactive and disabled groups alike.
    // The Disabled entries must therefore come last, or the general ones would overwrite them.
    QPalette p;
    p.setColor(QPalette::Window, pageBackground);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, card);
    p.setColor(QPalette::AlternateBase, secondaryHeader);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, card);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, card);
    p.setColor(QPalette::ToolTipText, text);
    // Placeholder text takes the tab label's translucent white, so it stays fainter than typed
    // text.
    p.setColor(QPalette::PlaceholderText, unselectedTabLabel);
    p.setColor(QPalette::Highlight, textCursor);
    p.setColor(QPalette::HighlightedText, text);
    p.setColor(QPalette::Link, QColor(0x9D, 0x85, 0xF0));
    p.setColor(QPalette::Disabled, QPalette::Text, unselectedControl);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, unselectedControl);
    p.setColor(QPalette::Disabled, QPalette::WindowText, unselectedControl);
    return p;
}

QFont Theme::font(int pixelSize) const
{
    QFont f(fontFamily);
    // The size is in pixels, so text does not grow with the screen's logical DPI as a point size
    // would.
    f.setPixelSize(pixelSize);
    return f;
}

QString Theme::styleSheet() const
{
    const auto rgb = [](const QColor& c) { return c.name(QColor::HexRgb); };
    // Carries the alpha along, which the plain hex form drops: the divider becomes "rgba(255, 255,
    // 255, 153)". Alpha is written on the 0 to 255 scale, which Qt style sheets accept.
    const auto rgba = [](const QColor& c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(c.alpha());
    };
    // Buttons given a look by applyButtonLook(); the rest keep the style's.
    // Every look keeps a border of one width so focus only changes its colour
    // and the text never shifts.
    const QString buttons
        = QStringLiteral(
              "QPushButton[look=\"filled\"] { background: %1; color: white; border: 2px solid %1;"
              " border-radius: 4px; padding: 8px 16px; }"
              "QPushButton[look=\"filled\"]:hover { background: %2; border-color: %2; }"
              "QPushButton[look=\"filled\"]:pressed { background: %3; border-color: %3; }"
              "QPushButton[look=\"outlined\"] { background: transparent; color: white;"
              " border: 2px solid %4; border-radius: 4px; padding: 8px 16px; }"
              "QPushButton[look=\"outlined\"]:hover { background: rgba(255, 255, 255, 20); }"
              "QPushButton[look=\"outlined\"]:pressed { background: rgba(255, 255, 255, 40); }"
              "QPushButton[look=\"destructive\"] { background: %6; color: white;"
              " border: 2px solid %6; border-radius: 4px; padding: 8px 16px; }"
              "QPushButton[look=\"destructive\"]:hover { background: %7; border-color: %7; }"
              "QPushButton[look=\"destructive\"]:pressed { background: %8; border-color: %8; }"
              "QPushButton[look]:focus { border-color: white; }"
              "QPushButton[look]:disabled { background: transparent; color: %5; border-color: %5; "
              "}")
              .arg(rgb(buttonFill), rgb(buttonFill.lighter(115)), rgb(buttonFill.darker(120)),
                   rgba(divider), rgb(unselectedControl), rgb(destructiveFill),
                   rgb(destructiveFill.lighter(115)), rgb(destructiveFill.darker(120)));
    // The places in this part are numbered on their own. The button rules are appended after its
    // arg() call, so their finished text is not searched for places again.
    return QStringLiteral("QLineEdit { background: %1; color: white; border: 1px solid %2;"
                          " border-radius: 4px; padding: 6px; selection-background-color: %3; }"
                          "QLineEdit:focus { border-color: white; }"
                          "QToolTip { background: %1; color: white; border: none; }"
                          "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %2; }")
               .arg(rgb(card), rgba(divider), rgb(textCursor))
        + buttons;
}

void applyButtonLook(QPushButton& button, ButtonLook look)
{
    // The button font comes from the dark theme itself, not from the theme last handed to
    // applyTheme().
    const Theme& theme = customDarkTheme();
    const auto name = [look] {
        switch (look) {
        case ButtonLook::Filled:
            return QStringLiteral("filled");
        case ButtonLook::Outlined:
            return QStringLiteral("outlined");
        // Leaves the switch for the return below it, so the lambda returns a name on each path
        // while the switch still lists all the looks.
        case ButtonLook::Destructive:
            break;
        }
        return QStringLiteral("destructive");
    };
    // The property has to be set before the polish below, since that is when the selectors are
    // matched against it.
    button.setProperty("look", name());
    button.setFont(theme.font(theme.button));
    button.setCursor(Qt::PointingHandCursor);
    // The style sheet matches on the property when it polishes: polish again
    // for a button already shown.
    button.style()->unpolish(&button);
    button.style()->polish(&button);
}

void applyTheme(QApplication& app, const Theme& theme)
{
    // A static initialiser runs once per process, so a second call to applyTheme() changes the
    // look without registering the fonts again.
    static const bool fontsLoaded = [] {
        bool ok = true;
        for (const auto& file : { QStringLiteral(":/fonts/Montserrat-Regular.ttf"),
                                  QStringLiteral(":/fonts/Montserrat-SemiBold.ttf") }) {
            // Registered from the bytes where they lie in the loaded library:
            // by file name, the font database and FreeType would each read
            // the whole file onto the heap, a megabyte and a half for two
            // fonts of which a page draws a few dozen glyphs.
            const QResource resource(file);
            // Compressed resource bytes are not a font until unpacked, so only an uncompressed
            // entry can be used where it lies; anything else is loaded by file name.
            const bool inPlace
                = resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression;
            // fromRawData() does not copy: the bytes belong to the resource and must stay loaded
            // for as long as the font is in use.
            const int id = inPlace
                ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                    reinterpret_cast<const char*>(resource.data()), resource.size()))
                : QFontDatabase::addApplicationFont(file);
            // A negative id means the font was not registered. This is logged and the start goes
            // on, with Qt choosing a substitute family where it needs one.
            if (id < 0) {
                debugLog(lcApp(), QStringLiteral("could not load font ") + file);
                ok = false;
            }
        }
        return ok;
    }();
    Q_UNUSED(fontsLoaded);
    app.setPalette(theme.palette());
    app.setFont(theme.font(theme.body2));
    app.setStyleSheet(theme.styleSheet());
}

} // namespace kestro
