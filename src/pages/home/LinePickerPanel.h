#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QSvgRenderer;
class QToolButton;

namespace kestro {

class LineList;
class LineListView;
class LineRowDelegate;
class PullIndicator;
class ScreenContext;

// The line picker: a sheet that slides in from the right edge over the whole
// home screen, listing the lines to choose from. Covers its parent while
// open; a click beside the sheet or Escape closes it.
class LinePickerPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 350;
    static constexpr int kSlideMs = 250;

    LinePickerPanel(LineList& lines, ScreenContext* context, QWidget* parent);

    void openPanel();
    void closePanel();
    // True from the start of opening until closing begins.
    bool isOpen() const { return m_open; }

    LineListView& listView() const { return *m_list; }
    QToolButton& refreshButton() const { return *m_refresh; }
    // The sheet's left edge in panel coordinates (the panel's width when shut).
    int sheetLeft() const;

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void slideTo(double shown);
    void placeSheet();
    void choose(const QModelIndex& index);
    void retranslate();

    LineList& m_lines;
    QPointer<ScreenContext> m_context;
    QWidget* m_sheet;
    QLabel* m_title;
    QToolButton* m_refresh;
    PullIndicator* m_pullIndicator;
    LineListView* m_list;
    LineRowDelegate* m_delegate;
    QSvgRenderer* m_picture;
    QVariantAnimation m_slide;
    double m_shown = 0.0; // 0 shut, 1 fully in
    bool m_open = false;
};

} // namespace kestro
