#include "pages/setting/ChoiceDialog.h"

#include "app/Theme.h"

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
    setModal(true);
    m_title->setFont(theme.font(theme.display6));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->addWidget(m_title);
    for (int i = 0; i < labels.size(); ++i) {
        QAbstractButton* option = nullptr;
        if (marks == Marks::Radio) {
            auto* radio = new QRadioButton(labels.at(i), this);
            // A stored value the options do not cover leaves every mark empty.
            radio->setChecked(marked == i);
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

QString ChoiceDialog::title() const
{
    return m_title->text();
}

void ChoiceDialog::choose(int index)
{
    emit chosen(index);
    accept();
}

} // namespace kestro
