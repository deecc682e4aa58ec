/*
 * Slides a sheet with the line list in from the right over a dimmed parent. The shown fraction, 0
 * to 1, drives both the sheet's position and the strength of the scrim, and the animation writes
 * it on each step. The open flag flips as soon as opening or closing is asked for, so during a
 * slide the two differ. Choosing a row passes it to the line list and closes the panel, which
 * hides and emits closed only after the slide has ended.
 */
#include "pages/home/LinePickerPanel.h"

#include "connection/lines/LineList.h"
#include "l10n/S.h"
#include "pages/home/BusyLineReload.h"
#include "pages/home/HomeIcons.h"
#include "pages/home/LineListView.h"
#include "pages/home/LineRowDelegate.h"
#include "pages/home/PullIndicator.h"
#include "shared/ScreenContext.h"
#include "widgets/Theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro {

namespace {

constexpr int kRefreshIconSize = 22;
// Alpha of the black scrim when fully open, out of 255: about 43 percent.
constexpr int kScrimAlpha = 110;

} // namespace

// Members are initialised in the order the header declares them, so m_sheet must stay declared
// before the widgets parented to it, and m_list before its delegate.
LinePickerPanel::LinePickerPanel(LineList& lines, ScreenContext* context, QWidget* parent)
    : QWidget(parent)
    , m_lines(lines)
    , m_context(context)
    , m_sheet(new QWidget(this))
    , m_title(new QLabel(m_sheet))
    , m_refresh(new QToolButton(m_sheet))
    , m_pullIndicator(new PullIndicator(m_sheet))
    , m_list(new LineListView(m_sheet))
    , m_delegate(new LineRowDelegate(m_list))
    , m_picture(new QSvgRenderer(QStringLiteral(":/home/panel.svg"), this))
{
    setObjectName(QStringLiteral("linePicker"));
    setFocusPolicy(Qt::StrongFocus);
    m_sheet->setObjectName(QStringLiteral("linePickerSheet"));

    const Theme& theme = customDarkTheme();
    QFont titleFont = theme.font(theme.subtitle1);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);
    m_title->setAlignment(Qt::AlignCenter);
    m_refresh->setObjectName(QStringLiteral("refreshLines"));
    m_refresh->setAutoRaise(true);
    m_refresh->setIcon(HomeIcons::icon(HomeIcons::Refresh, kRefreshIconSize, theme.icon));
    m_refresh->setIconSize(QSize(kRefreshIconSize, kRefreshIconSize));
    m_refresh->setCursor(Qt::PointingHandCursor);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 8, 12);
    header->addWidget(m_title, 1);
    header->addWidget(m_refresh);
    auto* divider = new QFrame(m_sheet);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);

    auto* column = new QVBoxLayout(m_sheet);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(divider);
    column->addWidget(m_pullIndicator);
    column->addWidget(m_list, 1);

    m_list->setModel(&m_lines.model());
    m_list->setItemDelegate(m_delegate);

    connect(m_refresh, &QToolButton::clicked, this,
            [this] { reloadLinesShowingBusy(m_lines, m_context, this); });
    connect(m_list, &LineListView::pullChanged, m_pullIndicator, &PullIndicator::setPull);
    // The pull strip springs shut on release, so the busy indicator is what
    // shows the reload is still under way.
    connect(m_list, &LineListView::refreshRequested, this,
            [this] { reloadLinesShowingBusy(m_lines, m_context, this); });
    connect(m_list, &LineListView::rowChosen, this, &LinePickerPanel::choose);

    m_slide.setDuration(kSlideMs);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    // The update is needed besides moving the sheet, because paintEvent() draws the scrim and the
    // picture from m_shown too.
    connect(&m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        placeSheet();
        update();
    });
    connect(&m_slide, &QVariantAnimation::finished, this, [this] {
        // An opening slide finishes here as well, so m_open tells the two apart. A slide stopped
        // midway emits no finished signal, so a closing overtaken by a reopening does not hide the
        // panel.
        if (!m_open) {
            hide();
            emit closed();
        }
    });

    retranslate();
    hide();
}

int LinePickerPanel::sheetLeft() const
{
    // In a panel 1000 wide, half shown gives 1000 - 175 = 825; at 0 the sheet lies just outside
    // the right edge.
    return width() - static_cast<int>(kWidth * m_shown);
}

void LinePickerPanel::openPanel()
{
    if (m_open)
        return;
    m_open = true;
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    show();
    raise();
    // The chosen row must be set before the focus: the list's focusInEvent() clears a current row
    // that Qt picked by itself but keeps one that was already there.
    m_list->showChosenRow();
    m_list->setFocus();
    slideTo(1.0);
}

void LinePickerPanel::closePanel()
{
    // Further calls during the closing slide do nothing, so it is not restarted.
    if (!m_open)
        return;
    m_open = false;
    slideTo(0.0);
}

void LinePickerPanel::slideTo(double shown)
{
    // Setting key values re-emits the current value: take the start first.
    const double from = m_shown;
    m_slide.stop();
    m_slide.setStartValue(from);
    m_slide.setEndValue(shown);
    // Time shrinks with the distance left, which keeps the average speed of an interrupted slide:
    // closing from 0.4 takes 100 ms instead of 250. The floor of 1 ms leaves a real run when there
    // is no distance to cover, as when closing comes before the first step.
    m_slide.setDuration(qMax(1, static_cast<int>(kSlideMs * qAbs(shown - from))));
    m_slide.start();
}

void LinePickerPanel::placeSheet()
{
    m_sheet->setGeometry(sheetLeft(), 0, kWidth, height());
}

void LinePickerPanel::choose(const QModelIndex& index)
{
    const QString lid = index.data(LineListModel::LidRole).toString();
    // The service always sends an id; a row without one has nothing to connect to.
    if (!lid.isEmpty())
        m_lines.selectLine(lid, index.data(LineListModel::NameRole).toString());
    closePanel();
}

void LinePickerPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(kScrimAlpha * m_shown)));
    // The sheet's picture, scaled to cover it.
    const QRectF sheet(sheetLeft(), 0, kWidth, height());
    const QSizeF natural = m_picture->defaultSize();
    // The larger ratio is the one that leaves no strip bare. For a sheet of 350 by 700 and a
    // picture of 100 by 100 the ratios are 3.5 and 7; with 7 the picture is 700 wide, and 175
    // overhang on each side. The clip below keeps that overhang off the scrim.
    const double scale = qMax(sheet.width() / natural.width(), sheet.height() / natural.height());
    QRectF cover(QPointF(), natural * scale);
    cover.moveCenter(sheet.center());
    painter.setClipRect(sheet);
    m_picture->render(&painter, cover);
}

void LinePickerPanel::resizeEvent(QResizeEvent* event)
{
    // A resize can come without an animation step, so the sheet has to be placed here too.
    placeSheet();
    QWidget::resizeEvent(event);
}

void LinePickerPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->position().x() < sheetLeft())
        closePanel();
    // Presses on the sheet that no child takes also arrive here; accepting them keeps them from
    // reaching the home screen beneath.
    event->accept();
}

void LinePickerPanel::keyPressEvent(QKeyEvent* event)
{
    // Keys the focused list ignores travel up to its ancestors, which is how Escape gets here.
    if (event->key() == Qt::Key_Escape) {
        closePanel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LinePickerPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void LinePickerPanel::retranslate()
{
    const S& texts = S::current();
    const QString title = texts.select_line();
    m_title->setText(title);
    m_title->setAccessibleName(title);
    const QString refresh = texts.refresh();
    m_refresh->setAccessibleName(refresh);
    m_refresh->setToolTip(refresh);
    m_list->setAccessibleName(title);
}

} // namespace kestro
