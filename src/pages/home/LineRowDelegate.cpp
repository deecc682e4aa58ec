/*
 * Paints one row of the line list and works out its natural size, reading the content from the
 * model's roles. A row is laid out from both ends: the flag from the left, then the mark, state
 * icon and type label from the right, and the name gets what remains, elided if needed. The size
 * hint adds up the same widths that painting uses, so a change to a gap or a part has to be made
 * in both.
 */
#include "pages/home/LineRowDelegate.h"

#include "connection/lines/LineListModel.h"
#include "pages/home/FlagImages.h"
#include "pages/home/HomeIcons.h"
#include "pages/home/LineTypeLabel.h"
#include "widgets/Theme.h"

#include <QPainter>

namespace kestro {

namespace {

const QColor kOnlineGreen(0x4C, 0xAF, 0x50);
const QColor kOfflineRed(0xFF, 0x52, 0x52);
const QColor kCheckBlue(0x21, 0x96, 0xF3);
constexpr int kCheckSize = 14;

QFont nameFont()
{
    return customDarkTheme().font(LineRowDelegate::kNamePixelSize);
}

// Serves both measuring and drawing; the heavier weight changes the text's width, so measuring
// with another font would misplace or cut the label.
QFont labelFont(const LineTypeLabel& label)
{
    QFont font = customDarkTheme().font(label.pixelSize);
    font.setWeight(QFont::DemiBold);
    return font;
}

// Width of the type label, state icon and selection mark at the right end.
int trailingWidth(const LineTypeLabel& label)
{
    int width
        = LineRowDelegate::kStateIconSize + LineRowDelegate::kMarkGap + LineRowDelegate::kMarkSize;
    // An empty label takes its gap with it, just as paint() skips both.
    if (!label.text.isEmpty())
        width += QFontMetrics(labelFont(label)).horizontalAdvance(label.text)
            + LineRowDelegate::kLabelGap;
    return width;
}

} // namespace

QRect LineRowDelegate::flagBox(const QRect& row)
{
    // QRect::center() rounds down for an even height, which the + 1 makes up for. With a row of 48
    // from 0 and a flag of 20, the centre is 23 and the flag starts at 14, leaving 14 above and
    // below.
    return { row.left() + kPadding, row.center().y() - kFlagSize.height() / 2 + 1,
             kFlagSize.width(), kFlagSize.height() };
}

QSize LineRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const QString name = index.data(LineListModel::NameRole).toString();
    const LineTypeLabel label = typeLabelFor(index.data(LineListModel::TypeRole));
    const int leading = kPadding + kFlagSize.width() + kFlagGap
        + QFontMetrics(nameFont()).horizontalAdvance(name);
    // At exactly this width the name box in paint() is as wide as the name's advance. The height
    // is the same for each row, which the list's uniform item sizes rely on.
    return { leading + kLabelGap + trailingWidth(label) + kPadding, kRowHeight };
}

void LineRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    const QRect row = option.rect;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // Hover and keyboard focus share one faint white wash, 20 of 255, laid down first so that the
    // rest is drawn over it.
    if (option.state & (QStyle::State_MouseOver | QStyle::State_HasFocus))
        painter->fillRect(row, QColor(255, 255, 255, 20));

    const QRect flag = flagBox(row);
    FlagImages::paint(*painter, flag, index.data(LineListModel::CountryRole).toString());

    // Right end, from the edge inwards: selection mark, state icon, type label.
    int right = row.right() + 1 - kPadding;
    // The variable right is an exclusive edge, hence the + 1 above: QRect::right() is the last
    // pixel inside, 349 for a row 350 wide from 0. Each part ends at this edge, which then moves
    // left past it.
    const QRectF mark(right - kMarkSize, row.center().y() - kMarkSize / 2.0 + 1, kMarkSize,
                      kMarkSize);
    if (index.data(LineListModel::SelectedRole).toBool()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(Qt::white);
        painter->drawEllipse(mark);
        const QPointF checkAt = mark.center() - QPointF(kCheckSize / 2.0, kCheckSize / 2.0);
        painter->drawPixmap(
            checkAt, HomeIcons::pixmap(HomeIcons::CheckCircle, kCheckSize, kCheckBlue, ratio));
    } else {
        painter->setPen(QPen(Qt::white, 1.5));
        painter->setBrush(Qt::NoBrush);
        // The pen is centred on the outline, so 0.75 of its 1.5 falls outside; the inset of 2
        // keeps it within the mark's box.
        painter->drawRect(mark.adjusted(2, 2, -2, -2));
    }
    // Done for chosen and unchosen rows alike, so the state icons line up down the list.
    right -= kMarkSize + kMarkGap;

    const bool online = index.data(LineListModel::OnlineRole).toBool();
    const QPixmap state = online
        ? HomeIcons::pixmap(HomeIcons::SignalFull, kStateIconSize, kOnlineGreen, ratio)
        : HomeIcons::pixmap(HomeIcons::SignalOneBar, kStateIconSize, kOfflineRed, ratio);
    painter->drawPixmap(QPointF(right - kStateIconSize, row.center().y() - kStateIconSize / 2.0),
                        state);
    right -= kStateIconSize;

    const LineTypeLabel label = typeLabelFor(index.data(LineListModel::TypeRole));
    if (!label.text.isEmpty()) {
        right -= kLabelGap;
        const QFont font = labelFont(label);
        const int width = QFontMetrics(font).horizontalAdvance(label.text);
        painter->setFont(font);
        painter->setPen(label.colour);
        painter->drawText(QRect(right - width, row.top(), width, row.height()),
                          Qt::AlignVCenter | Qt::AlignRight, label.text);
        right -= width;
    }

    const int nameLeft = flag.right() + 1 + kFlagGap;
    // In a narrow row the right-hand parts can reach past the name's start; the clamp then gives
    // an empty box instead of a negative width.
    const QRect nameBox(nameLeft, row.top(), qMax(0, right - kLabelGap - nameLeft), row.height());
    painter->setFont(nameFont());
    painter->setPen(customDarkTheme().text);
    painter->drawText(nameBox, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(nameFont())
                          .elidedText(index.data(LineListModel::NameRole).toString(),
                                      Qt::ElideRight, nameBox.width()));
    painter->restore();
}

} // namespace kestro
