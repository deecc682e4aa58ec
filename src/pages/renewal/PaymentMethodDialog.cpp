/*
 * Builds a frameless dialog with one row per payment method and passes a row's click on as
 * methodChosen() without closing itself. An application-wide event filter turns a mouse press in
 * the window it stands over into a rejection. The constructor fixes the width and the list's
 * height from that window, resizeEvent() shapes the corners, and showEvent() sets position and
 * focus.
 */
#include "pages/renewal/PaymentMethodDialog.h"

#include "l10n/S.h"
#include "pages/renewal/PaymentMethodRow.h"
#include "renewal/IconFetch.h"
#include "widgets/Theme.h"

#include <QApplication>
#include <QCoroTask>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
#include <QVBoxLayout>

namespace kestro {

namespace {

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background:#4A4960; border:none"));
    return line;
}

} // namespace

PaymentMethodDialog::PaymentMethodDialog(const QList<PaymentMethod>& methods, QWidget* window,
                                         QNetworkAccessManager* iconNetwork)
    : QDialog(window, Qt::Dialog | Qt::FramelessWindowHint)
    , m_window(window)
{
    setObjectName(QStringLiteral("paymentMethodDialog"));
    // Not modal in Qt's sense: a blocked window drops presses before any
    // filter sees them, and a press there must close the dialog. The filter
    // below keeps every press from the window instead.
    setModal(false);
    // Closing deletes the dialog, so it must be created with new and not be used by a plain
    // pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    const S& s = S::current();
    const Theme& theme = customDarkTheme();
    setWindowTitle(s.select_payment_method());
    setAccessibleName(s.select_payment_method());

    auto* title = new QLabel(s.select_payment_method(), this);
    title->setObjectName(QStringLiteral("title"));
    title->setFont(theme.font(theme.display6));
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignCenter);

    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const PaymentMethod& method : methods) {
        auto* row = new PaymentMethodRow(methodName(method), list);
        // A method without a pm still gets a row, whose click emits an empty string.
        const QString pm = method.pm.value_or(QString());
        connect(row, &PaymentMethodRow::clicked, this, [this, pm] { emit methodChosen(pm); });
        if (iconNetwork && method.iconUrl) {
            // The row is the connection's context: an icon that arrives after the row is gone is
            // dropped.
            QCoro::connect(IconFetch::fetch(iconNetwork, QUrl(*method.iconUrl)), row,
                           [row](const QByteArray& svg) { row->setIconData(svg); });
        }
        column->addWidget(row);
        m_rows.append(row);
    }
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("methods"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(list);
    const int windowHeight = window ? window->height() : 700;
    const int listHeight = static_cast<int>(m_rows.size()) * PaymentMethodRow::kHeight;
    // In a window 700 high the list gets at most 280 pixels; a shorter list keeps its own height,
    // so no empty space shows.
    scroll->setFixedHeight(qMin(listHeight, static_cast<int>(windowHeight * kMaxListShare)));

    m_cancel = new QPushButton(s.cancel(), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAccessibleName(m_cancel->text());
    m_cancel->setCursor(Qt::PointingHandCursor);
    // Otherwise QDialog could treat Cancel as the default button and press it on Enter from
    // another widget.
    m_cancel->setAutoDefault(false);
    applyButtonLook(*m_cancel, ButtonLook::Outlined);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(divider(this));
    layout->addWidget(scroll);
    layout->addWidget(divider(this));
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    // A window 400 wide gives a dialog of 352; from 428 up it stays at 380.
    setFixedWidth(window ? qMin(kWidth, window->width() - 48) : kWidth);
    setAutoFillBackground(true);
    QPalette shade = palette();
    shade.setColor(QPalette::Window, theme.card);
    setPalette(shade);

    // Presses on the window arrive at whatever widget is under them.
    qApp->installEventFilter(this);
}

QString PaymentMethodDialog::methodName(const PaymentMethod& method)
{
    const QString name = method.name.value_or(QString());
    // An empty name is not looked up; any other serves as both the key and the fallback.
    return name.isEmpty() ? name : S::lookup(name, name);
}

bool PaymentMethodDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees events of every object in the application, so isWidgetType() must come
    // before the cast. Presses inside the dialog pass through, because their window() is the
    // dialog itself.
    if (event->type() == QEvent::MouseButtonPress && m_window && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == m_window->window()) {
        reject();
        return true; // the press was for the dialog, not for what lies under it
    }
    return QDialog::eventFilter(watched, event);
}

void PaymentMethodDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 14, 14);
    // The mask is fixed to one size, so it is rebuilt on each resize.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void PaymentMethodDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_window) {
        const QRect over = m_window->window()->geometry();
        // With the window's centre at (500, 400) and a dialog of 380 by 300, rect().center() is
        // (189, 149) and the dialog moves to (311, 251).
        move(over.center() - rect().center());
    }
    // Focus starts on the first method, or on Cancel when the list is empty, so the keyboard works
    // at once.
    if (!m_rows.isEmpty())
        m_rows.first()->setFocus();
    else
        m_cancel->setFocus();
}

} // namespace kestro
