/*
 * Holds the account's devices for the devices screen. A cached refresh loads them and delivers
 * them to show, which fills the model and emits devicesChanged; sign-in, a first load and a
 * successful removal all go through initDevices. Sign-out calls show with an empty list.
 */
#include "account/DeviceList.h"

#include "account/AccountService.h"
#include "l10n/S.h"
#include "prefs/Settings.h"
#include "session/Session.h"
#include "shared/BusyScope.h"
#include "shared/DebugLog.h"
#include "shared/ScreenContext.h"

#include <exception>
#include <utility>

namespace kestro {

DeviceList::DeviceList(AccountService& service, ScreenContext* context,
                       PreferencesSource preferences, QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_context(context)
    , m_refresh({
          .cache = Settings::devices,
          .call = [this] { return m_service.devices(); },
          .show = [this](const QList<Device>& devices) { show(devices); },
          .onlyWhenSignedIn = true,
          .failed = [](const QString& why) { debugLog(lcUi(), QStringLiteral("devices: ") + why); },
          .owner = this,
          .preferences = std::move(preferences),
      })
{
}

QCoro::Task<> DeviceList::initDevices()
{
    return m_refresh.run(m_context.data());
}

void DeviceList::startFirstLoad()
{
    // Set once and not cleared here, so a failed first load is not repeated by this method.
    if (std::exchange(m_firstLoadStarted, true))
        return;
    initDevices();
}

QCoro::Task<bool> DeviceList::deleteDevice(QString did)
{
    // Guards the use of members after the wait, during which the list may be destroyed.
    QPointer<DeviceList> self(this);
    BusyScope busy(m_context.data());
    const quint64 period = Session::instance().period();
    Result answer;
    try {
        const DelDevice body { .did = did };
        answer = co_await m_service.delDevice(body);
    } catch (const std::exception& error) {
        debugLog(lcUi(),
                 QStringLiteral("device removal failed: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
    // Ends the removal's own busy state here instead of at the end of the scope, since initDevices
    // below hands the context to the refresh for its own.
    busy.release();
    // Signed out meanwhile: the list is already empty and nothing is said.
    if (!self || answer.code != 200 || Session::instance().period() != period)
        co_return false;
    // The row stays until the fresh list arrives: the refresh shows the cache first.
    initDevices();
    if (m_context)
        m_context->showMessage(S::current().delete_successfully());
    // True means the service agreed; the refresh was started but not awaited, so the row may still
    // be shown.
    co_return true;
}

void DeviceList::followSignIn(Session& session)
{
    connect(&session, &Session::signedIn, this, [this] { initDevices(); });
    connect(&session, &Session::signedOut, this, [this] { show({}); });
}

void DeviceList::show(const QList<Device>& devices)
{
    // The model is filled first, so that slots of devicesChanged read the new rows.
    m_model.setDevices(devices);
    emit devicesChanged();
}

} // namespace kestro
