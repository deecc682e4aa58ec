/*
 * Builds a page with one row per settings entry and carries a press through to a stored choice.
 * press() either runs the entry's own action or leads to showDialog(), reading the current value
 * first when the entry marks it. The dialog returns an index, which is turned back into a value,
 * stored asynchronously and announced by choiceStored(). Handlers reach entries by index or
 * reference, so m_entries must stay unchanged after construction.
 */
#include "pages/setting/Setting.h"

#include "core/AppCore.h"
#include "platform/SystemFacts.h"

#include "l10n/S.h"
#include "pages/setting/ChoiceDialog.h"
#include "pages/setting/SettingRow.h"
#include "widgets/LineIcon.h"
#include "widgets/Theme.h"
#include "widgets/TitledScrollPage.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace kestro {

namespace {
// Keeps the order, so an index reported by the dialog fits the list of choices as well.
QList<QString> labelsOf(const QList<SettingChoice>& choices)
{
    QList<QString> labels;
    for (const SettingChoice& choice : choices)
        labels.append(choice.label);
    return labels;
}
} // namespace

Setting::Setting(AppCore& core, QWidget* parent)
    : Setting(SettingsController(
                  BuildConfig::compiledIn(), {}, core.preferences(),
                  XdgAutostart::forThisClient(core.facts().os(), BuildConfig::compiledIn().appId)),
              parent)
{
}

// The entries are built from the member m_controller, not from the parameter, which has been moved
// from by then.
Setting::Setting(SettingsController controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_entries(settingEntries(m_controller))
{
    setObjectName(QStringLiteral("setting"));
    const Theme& theme = customDarkTheme();

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(theme.font(theme.display6));

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("setting_list"));
    // A plain QWidget paints no background of its own; with this set, Qt fills it with the
    // palette's Window colour.
    list->setAutoFillBackground(true);
    QPalette background = list->palette();
    background.setColor(QPalette::Window, QColor(0x3B, 0x3A, 0x48));
    list->setPalette(background);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(24, 8, 24, 16);
    rows->setSpacing(10);

    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const SettingEntry& entry = m_entries.at(i);
        auto* row = new SettingRow(LineIcon::make(entry.icon, theme.icon));
        row->setObjectName(entry.name);
        connect(row, &SettingRow::clicked, this, [this, i] { press(m_entries.at(i)); });
        rows->addWidget(row);
        m_rows.append(row);
    }
    rows->addStretch(1);
    layOutTitledScrollPage(this, m_title, list);

    retranslate();
}

void Setting::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void Setting::retranslate()
{
    const S& texts = S::current();
    m_title->setText(texts.Setting());
    m_title->setAccessibleName(m_title->text());
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        // The entry holds a pointer to a member function of S, not a text, so calling it on the
        // current catalogue gives the title in the current language.
        const QString title = (texts.*m_entries.at(i).title)();
        m_rows.at(i)->setText(title);
        m_rows.at(i)->setAccessibleName(title);
    }
}

void Setting::press(const SettingEntry& entry)
{
    // An entry without choices acts through open(), which must then be set.
    if (!entry.choices) {
        entry.open();
        return;
    }
    // With nothing to mark there is no value to wait for, so the dialog opens at once.
    if (!entry.marksCurrent) {
        showDialog(entry, std::nullopt);
        return;
    }
    // The value is read as the dialog opens, so a change made elsewhere shows.
    QCoro::connect(entry.current(), this,
                   [this, &entry](std::optional<qint64> current) { showDialog(entry, current); });
}

void Setting::showDialog(const SettingEntry& entry, std::optional<qint64> current)
{
    // Fetched once per dialog and copied into the handler below, so the chosen index means the
    // option that was shown, even if choices() would later return another list.
    const QList<SettingChoice> choices = entry.choices();
    auto* dialog = new ChoiceDialog((S::current().*entry.title)(), labelsOf(choices),
                                    entry.marksCurrent ? ChoiceDialog::Marks::Radio
                                                       : ChoiceDialog::Marks::None,
                                    SettingsController::markedIndex(choices, current), this);
    // One dialog at a time; a second tap while one is open replaces it.
    if (m_dialog)
        m_dialog->reject();
    // Assigned after the old dialog is rejected, because that dialog's finished handler clears
    // m_dialog while it still points to it.
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_dialog == dialog)
            m_dialog = nullptr;
    });
    // The entry is an element of m_entries, so the reference outlasts this call. The signal waits
    // for the store operation to finish.
    connect(dialog, &ChoiceDialog::chosen, this, [this, &entry, choices](int index) {
        QCoro::connect(entry.choose(choices.at(index).value), this,
                       [this] { emit choiceStored(); });
    });
    dialog->show();
}

} // namespace kestro
