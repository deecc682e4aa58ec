#pragma once

#include <QStyledItemDelegate>

namespace kestro {

// Paints one line of the picker from the LineListModel roles: flag and name
// on the left; type label, state icon and selection mark on the right.
class LineRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kPadding = 16;
    static constexpr QSize kFlagSize { 20, 15 };
    static constexpr int kFlagGap = 2;
    static constexpr int kNamePixelSize = 14;
    static constexpr int kStateIconSize = 15;
    static constexpr int kMarkGap = 5;
    static constexpr int kMarkSize = 16;
    static constexpr int kLabelGap = 8;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the flag of a row painted in `row` goes.
    static QRect flagBox(const QRect& row);
};

} // namespace kestro
