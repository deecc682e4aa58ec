/*
 * Builds one device's row: picture, name and delete button inside a painted rounded outline. The
 * row does not delete anything itself; a click leaves as deleteRequested() and the owner acts on
 * it. The constructor calls retranslate() last, once the label and the button exist, and the owner
 * calls it again when the language changes.
 */
#include "pages/devices/DeviceRow.h"

#include "l10n/S.h"
#include "widgets/Theme.h"
#include "widgets/TintedIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace kestro {

namespace {
constexpr int kIconSize = 24;
constexpr int kRadius = 10;
} // namespace

DeviceRow::DeviceRow(const QString& name, const QString& iconName, QWidget* parent)
    : QFrame(parent)
    , m_iconName(iconName)
{
    const Theme& theme = customDarkTheme();
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("deviceIcon"));
    // Sized before the check for a picture, so a row without one keeps the 24 pixel gap and its
    // name lines up with the others.
    icon->setFixedSize(kIconSize, kIconSize);
    if (!iconName.isEmpty())
        icon->setPixmap(tintedIcon(QStringLiteral(":/account/icons/%1.svg").arg(iconName),
                                   theme.icon, kIconSize)
                            .pixmap(kIconSize, kIconSize));

    m_name = new QLabel(name, this);
    m_name->setObjectName(QStringLiteral("deviceName"));
    m_name->setFont(theme.font(theme.body2));
    // Any device on the account names itself: its name is text, never markup
    // (rich text would also load the pictures it names).
    m_name->setTextFormat(Qt::PlainText);
    // Ignored keeps the length of the name out of the layout's width: a long name is cut off
    // instead of widening the row or pushing the button out. The stretch of 1 below gives the
    // label the room left over.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setTextInteractionFlags(Qt::NoTextInteraction);

    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("deleteDevice"));
    m_delete->setAutoRaise(true);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setIcon(
        tintedIcon(QStringLiteral(":/account/icons/delete.svg"), theme.icon, kIconSize));
    m_delete->setIconSize(QSize(kIconSize, kIconSize));
    connect(m_delete, &QToolButton::clicked, this, &DeviceRow::deleteRequested);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 8, 0);
    layout->setSpacing(12);
    layout->addWidget(icon);
    layout->addWidget(m_name, 1);
    layout->addWidget(m_delete);
    retranslate();
}

void DeviceRow::retranslate()
{
    m_name->setAccessibleName(m_name->text());
    // The button says what it removes: a screen reader walking the buttons
    // alone hears which device each one is for.
    const QString remove = S::current().Delete();
    m_delete->setAccessibleName(remove);
    // The name is read back from the label, so the row keeps no second copy that could differ.
    m_delete->setAccessibleDescription(m_name->text());
    m_delete->setToolTip(remove);
}

void DeviceRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    // A one pixel pen is centred on its path, so the box is drawn half a pixel inwards. In a row
    // 56 high the path runs from 0.5 to 55.5 and the line covers whole pixels from 0 to 56, with
    // no edge clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

} // namespace kestro
