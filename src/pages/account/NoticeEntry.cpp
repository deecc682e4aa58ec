/*
 * Builds a foldable notice: a checkable header button above a NoticeBrowser that holds the HTML.
 * The button's checked state is the one record of open or folded. Its toggled signal shows or
 * hides the body and swaps the chevron, so a click and setExpanded() take the same path.
 */
#include "pages/account/NoticeEntry.h"

#include "pages/account/NoticeBrowser.h"
#include "widgets/DrawnIcons.h"
#include "widgets/Theme.h"
#include "widgets/TintedIcon.h"

#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

namespace kestro {

NoticeEntry::NoticeEntry(const QString& title, const QString& html, WebLink::Opener opener,
                         QWidget* parent)
    : QWidget(parent)
{
    const Theme& theme = customDarkTheme();
    m_header = new QToolButton(this);
    m_header->setObjectName(QStringLiteral("noticeTitle"));
    // The service's title, shown as written: a button reads "&" as the mark
    // of a keyboard shortcut.
    m_header->setText(QString(title).replace(u'&', QStringLiteral("&&")));
    // Takes the title without the doubled ampersands: "R&D" is stored as "R&&D" for the button to
    // draw, but a screen reader should get "R&D".
    m_header->setAccessibleName(title);
    m_header->setCheckable(true);
    m_header->setAutoRaise(true);
    m_header->setCursor(Qt::PointingHandCursor);
    m_header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QIcon collapsed
        = tintedIcon(QStringLiteral(":/account/icons/expand_more.svg"), theme.icon, 20);
    // The same chevron turned over: an open entry points up, as it closes upwards.
    const QIcon expanded
        = drawnOnce(QStringLiteral("notice-expanded|") + theme.icon.name(QColor::HexArgb), [&] {
              return QIcon(collapsed.pixmap(20).transformed(QTransform().rotate(180)));
          });
    m_header->setIcon(collapsed);
    m_header->setFont(theme.font(theme.body2));
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_body = new NoticeBrowser(std::move(opener), this);
    m_body->setObjectName(QStringLiteral("noticeBody"));
    m_body->setHtml(html);
    m_body->setAccessibleName(title);
    // Hidden by hand, because the button starts unchecked and toggled fires only on a change: no
    // signal would fold the body at first.
    m_body->setVisible(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_header);
    column->addWidget(m_body);
    connect(m_header, &QToolButton::toggled, m_body, &QWidget::setVisible);
    // Both icons are captured by value, as the lambda runs long after the constructor's locals are
    // gone.
    connect(m_header, &QToolButton::toggled, m_header,
            [header = m_header, collapsed, expanded](bool open) {
                header->setIcon(open ? expanded : collapsed);
            });
}

bool NoticeEntry::isExpanded() const
{
    return m_header->isChecked();
}

void NoticeEntry::setExpanded(bool expanded)
{
    // Setting the state it already has emits no toggled, so a repeated call changes nothing.
    m_header->setChecked(expanded);
}

} // namespace kestro
