#pragma once

#include "account/DeviceListModel.h"
#include "http/client/CachedRefresh.h"
#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace kestro {

class AccountService;
class Session;
class ScreenContext;

// The devices screen without its window: the cached list, refreshed from the
// service while signed in, emptied at sign-out, and removal of one device.
class DeviceList : public QObject
{
    Q_OBJECT
public:
    DeviceList(AccountService& service, ScreenContext* context, PreferencesSource preferences = {},
               QObject* parent = nullptr);

    DeviceListModel& model() { return m_model; }

    // Shows the cache, then, when signed in, asks the service behind the
    // busy indicator. Completes once the answer is handled.
    QCoro::Task<> initDevices();
    // The process's first load (initDevices), once: the window starts it after
    // its first frame, or the page when it is shown before that. Later
    // loads are the page's and the session's refreshes.
    void startFirstLoad();
    // Asks the service to remove `did`; on success says so at once and
    // refreshes the list, whose answer is what takes the row away.
    // Answers whether the service agreed.
    QCoro::Task<bool> deleteDevice(QString did);

    // Refill after each sign-in, empty at sign-out; for the life of this list.
    void followSignIn(Session& session);

signals:
    void devicesChanged();

private:
    bool m_firstLoadStarted = false;
    void show(const QList<Device>& devices);

    AccountService& m_service;
    QPointer<ScreenContext> m_context;
    DeviceListModel m_model;
    CachedRefresh<QList<Device>> m_refresh;
};

} // namespace kestro
