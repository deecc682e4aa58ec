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

Setting::Setting(SettingsController controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("setting"));
    const Theme& theme = customDarkTheme();

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(theme.font(theme.display6));

    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("setting_list"));
    list->setAutoFillBackground(true);
    QPalette background = list->palette();
    background.setColor(QPalette::Window, QColor(0x3B, 0x3A, 0x48));
    list->setPalette(background);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(24, 8, 24, 16);
    rows->setSpacing(10);

    const QColor icon = theme.icon;
    using Shape = LineIcon::Shape;
    m_language = addRow(LineIcon::make(Shape::Globe, icon), QStringLiteral("language"),
                        &Setting::chooseLanguage);
    m_blockAds = addRow(LineIcon::make(Shape::Block, icon), QStringLiteral("block_ads"),
                        &Setting::chooseBlockAds);
    m_interfaceMode = addRow(LineIcon::make(Shape::Api, icon), QStringLiteral("interface_mode"),
                             &Setting::chooseInterfaceMode);
    if (m_controller.offersStartAtLogin()) {
        m_startAtLogin = addRow(LineIcon::make(Shape::Power, icon),
                                QStringLiteral("start_at_login"), &Setting::chooseStartAtLogin);
    }
    m_download = addRow(LineIcon::make(Shape::Download, icon), QStringLiteral("download"),
                        &Setting::openDownloadPage);
    m_website = addRow(LineIcon::make(Shape::Web, icon), QStringLiteral("official_website"),
                       &Setting::openOfficialWebsite);
    for (SettingRow* row :
         { m_language, m_blockAds, m_interfaceMode, m_startAtLogin, m_download, m_website }) {
        if (row)
            rows->addWidget(row);
    }
    rows->addStretch(1);
    layOutTitledScrollPage(this, m_title, list);

    retranslate();
}

SettingRow* Setting::addRow(const QIcon& icon, const QString& name, void (Setting::*action)())
{
    auto* row = new SettingRow(icon);
    row->setObjectName(name);
    connect(row, &SettingRow::clicked, this, action);
    return row;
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
    const QList<std::pair<SettingRow*, QString>> titles {
        { m_language, texts.Language_setting() },
        { m_blockAds, texts.Block_ads() },
        { m_interfaceMode, texts.Interface_mode() },
        { m_startAtLogin, texts.Start_at_login() },
        { m_download, texts.Download_for_other_platform() },
        { m_website, texts.Official_website() },
    };
    for (const auto& [row, title] : titles) {
        if (!row)
            continue;
        row->setText(title);
        row->setAccessibleName(title);
    }
}

ChoiceDialog* Setting::showDialog(ChoiceDialog* dialog)
{
    // One dialog at a time; a second tap while one is open replaces it.
    if (m_dialog)
        m_dialog->reject();
    m_dialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (m_dialog == dialog)
            m_dialog = nullptr;
    });
    dialog->show();
    return dialog;
}

void Setting::chooseLanguage()
{
    auto* dialog = showDialog(new ChoiceDialog(S::current().Language_setting(),
                                               SettingsController::languageNames(),
                                               ChoiceDialog::Marks::None, std::nullopt, this));
    connect(dialog, &ChoiceDialog::chosen, this, [this](int index) {
        QCoro::connect(m_controller.chooseLanguage(index), this, [this] { emit choiceStored(); });
    });
}

void Setting::chooseBlockAds()
{
    // The store is read as the dialog opens, so a value changed elsewhere shows.
    QCoro::connect(m_controller.blockAds(), this, [this](qint64 current) {
        const QList<SettingChoice> choices = SettingsController::blockAdsChoices();
        auto* dialog = showDialog(new ChoiceDialog(
            S::current().Block_ads(), labelsOf(choices), ChoiceDialog::Marks::Radio,
            SettingsController::markedIndex(choices, current), this));
        connect(dialog, &ChoiceDialog::chosen, this, [this, choices](int index) {
            QCoro::connect(m_controller.chooseBlockAds(choices.at(index).value), this,
                           [this] { emit choiceStored(); });
        });
    });
}

void Setting::chooseInterfaceMode()
{
    QCoro::connect(m_controller.interfaceMode(), this, [this](qint64 current) {
        const QList<SettingChoice> choices = SettingsController::interfaceModeChoices();
        auto* dialog = showDialog(new ChoiceDialog(
            S::current().Interface_mode(), labelsOf(choices), ChoiceDialog::Marks::Radio,
            SettingsController::markedIndex(choices, current), this));
        connect(dialog, &ChoiceDialog::chosen, this, [this, choices](int index) {
            QCoro::connect(m_controller.chooseInterfaceMode(choices.at(index).value), this,
                           [this] { emit choiceStored(); });
        });
    });
}

void Setting::chooseStartAtLogin()
{
    // Read as the dialog opens: the desktop's own start-up tool may have
    // changed it meanwhile.
    const QList<SettingChoice> choices = SettingsController::startAtLoginChoices();
    const qint64 current
        = m_controller.startsAtLogin() ? SettingsController::kOn : SettingsController::kOff;
    auto* dialog = showDialog(new ChoiceDialog(
        S::current().Start_at_login(), labelsOf(choices), ChoiceDialog::Marks::Radio,
        SettingsController::markedIndex(choices, current), this));
    connect(dialog, &ChoiceDialog::chosen, this, [this, choices](int index) {
        m_controller.chooseStartAtLogin(choices.at(index).value == SettingsController::kOn);
        emit choiceStored();
    });
}

void Setting::openDownloadPage()
{
    m_controller.openDownloadPage();
}

void Setting::openOfficialWebsite()
{
    m_controller.openOfficialWebsite();
}

} // namespace kestro
