#include "pages/setting/ChoiceDialog.h"

#include "widgets/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kestro {

ChoiceDialog::ChoiceDialog(const QString& title, const QList<QString>& labels, Marks marks,
                           std::optional<int> marked, QWidget* parent)
    : QDialog(parent)
    , m_title(new QLabel(title, this))
{
    const Theme& theme = customDarkTheme();
    setWindowTitle(title);
    // A pop-up has no title bar to read the title from.
    setAccessibleName(title);
    // A pop-up closes on a tap anywhere outside it, and on escape.
    setWindowFlags(Qt::Popup);
    setObjectName(QStringLiteral("choiceDialog"));
    setAttribute(Qt::WA_StyledBackground);
    // The style's own radio marks nearly vanish on the dark card.
    setStyleSheet(
        QStringLiteral("#choiceDialog { background: %1; border: 1px solid %2; }"
                       "QRadioButton { spacing: 12px; padding: 6px 0px; }"
                       "QRadioButton::indicator { width: 14px; height: 14px;"
                       " border: 2px solid %3; border-radius: 9px; }"
                       "QRadioButton::indicator:checked { background: qradialgradient("
                       "cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5,"
                       " stop:0 %3, stop:0.45 %3, stop:0.5 transparent, stop:1 transparent); }")
            .arg(theme.card.name(), theme.divider.name(), theme.text.name()));
    setMinimumWidth(kMinimumWidth);
    m_title->setFont(theme.font(theme.display6));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(m_title);
    for (int i = 0; i < labels.size(); ++i) {
        QAbstractButton* option = nullptr;
        if (marks == Marks::Radio) {
            auto* radio = new QRadioButton(labels.at(i), this);
            // Exclusive radio buttons check their neighbour on an arrow key,
            // which here would choose it; arrows should only move the focus.
            radio->setAutoExclusive(false);
            // A stored value the options do not cover leaves every mark empty.
            radio->setChecked(marked == i);
            // Assistive technology toggles a radio option (its toggle
            // action) rather than clicking it: that chooses it too, the
            // marked one included, as a click on it does.
            connect(radio, &QAbstractButton::toggled, this, [this, i] { choose(i); });
            option = radio;
        } else {
            auto* plain = new QPushButton(labels.at(i), this);
            plain->setFlat(true);
            plain->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 0px;"));
            option = plain;
        }
        option->setObjectName(QStringLiteral("option_%1").arg(i));
        option->setAccessibleName(labels.at(i));
        option->setFont(theme.font(theme.body1));
        connect(option, &QAbstractButton::clicked, this, [this, i] { choose(i); });
        layout->addWidget(option);
        m_options.append(option);
    }
}

void ChoiceDialog::showEvent(QShowEvent* event)
{
    // Centred over the window it was opened from.
    if (const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        adjustSize();
        move(owner->mapToGlobal(owner->rect().center()) - rect().center());
    }
    QDialog::showEvent(event);
}

QString ChoiceDialog::title() const
{
    return m_title->text();
}

void ChoiceDialog::choose(int index)
{
    // A click marks a radio option before it reports the click: one choice.
    if (m_chosen)
        return;
    m_chosen = true;
    emit chosen(index);
    accept();
}

} // namespace kestro
