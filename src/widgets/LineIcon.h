#pragma once

#include <QColor>
#include <QIcon>

namespace kestro {

// The few outline icons the forms need, drawn at run time so that no icon
// font or picture set has to ship with the client.
class LineIcon
{
public:
    enum class Shape {
        Eye, // password shown on request: the text is hidden now
        EyeCrossed, // the text is shown now
        Globe, // language
        Block, // block ads
        Api, // interface mode
        Download,
        Web,
        Power, // start at login
        Bolt, // connect at start
        ChevronRight,
        ChevronLeft, // back
    };

    static QIcon make(Shape shape, const QColor& color, int size = 24);
};

} // namespace kestro
