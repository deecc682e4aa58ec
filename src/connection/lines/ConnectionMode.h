#pragma once

#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace kestro {

// Which traffic the line's configuration routes: "auto" or "global". Held by
// the home screen; a change restarts a running connection.
class ConnectionMode : public QObject
{
    Q_OBJECT
public:
    static inline const QString kAuto = QStringLiteral("auto");
    static inline const QString kGlobal = QStringLiteral("global");

    // `preferences`: where the mode is remembered across runs.
    ConnectionMode(PreferencesSource preferences, std::function<bool()> isConnected,
                   std::function<QCoro::Task<>()> restartVPN, QObject* parent = nullptr);

    QString value() const { return m_value; }

    QCoro::Task<> initConnectionMode();
    QCoro::Task<> selectConnectionMode(QString mode);
    void dispose() { m_disposed = true; }

signals:
    void changed(const QString& mode);

private:
    PreferencesSource m_preferences;
    std::function<bool()> m_isConnected;
    std::function<QCoro::Task<>()> m_restartVPN;
    QString m_value = kAuto;
    bool m_disposed = false;
};

} // namespace kestro
