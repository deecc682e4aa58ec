#include "pages/devices/Devices.h"

#include "account/DeviceList.h"
#include "core/AppCore.h"
#include "core/SessionStates.h"
#include "l10n/S.h"
#include "pages/devices/DeviceRow.h"
#include "widgets/Theme.h"
#include "widgets/TitledScrollPage.h"

#include <QEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestro {

Devices::Devices(AppCore& core, QWidget* parent)
    : Devices(core.states().devices(), parent)
{
}

Devices::Devices(DeviceList& list, QWidget* parent)
    : QWidget(parent)
    , m_list(&list)
{
    build();
}

void Devices::build()
{
    setObjectName(QStringLiteral("devices"));
    const Theme& theme = customDarkTheme();

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(theme.font(theme.display6));

    auto* rowsHost = new QWidget;
    rowsHost->setObjectName(QStringLiteral("device_list"));
    m_rows = new QVBoxLayout(rowsHost);
    m_rows->setContentsMargins(24, 8, 24, 16);
    m_rows->setSpacing(10);
    m_rows->addStretch(1);
    layOutTitledScrollPage(this, m_title, rowsHost);

    connect(&m_list->model(), &QAbstractItemModel::modelReset, this, &Devices::rebuildRows);
    retranslate();
    // The list may have loaded long before this page is first shown.
    rebuildRows();
    m_list->startFirstLoad();
}

void Devices::rebuildRows()
{
    // The rows are few and change only with a fresh list: build them anew.
    while (m_rows->count() > 1) {
        QLayoutItem* item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    const DeviceListModel& model = m_list->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        auto* line = new DeviceRow(index.data(DeviceListModel::NameRole).toString(),
                                   index.data(DeviceListModel::IconNameRole).toString());
        const QString did = index.data(DeviceListModel::DidRole).toString();
        // A device the service sent without an identifier cannot be named
        // back to it; its button does nothing rather than send an empty one.
        line->deleteButton().setEnabled(!did.isEmpty());
        connect(line, &DeviceRow::deleteRequested, this,
                [this, did] { m_list->deleteDevice(did); });
        m_rows->insertWidget(row, line);
    }
}

void Devices::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void Devices::retranslate()
{
    m_title->setText(S::current().Devices());
    m_title->setAccessibleName(m_title->text());
    for (DeviceRow* row : findChildren<DeviceRow*>())
        row->retranslate();
}

} // namespace kestro
