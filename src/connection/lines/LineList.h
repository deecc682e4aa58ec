#pragma once

#include "connection/lines/LineListModel.h"
#include "http/client/CachedRefresh.h"
#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace kestro {

class LineService;
class ScreenContext;

// The line list and the chosen line of the home screen: shown from the cache
// at once, replaced by the service's list only when that differs, and the
// choice remembered across runs.
class LineList : public QObject
{
    Q_OBJECT
public:
    struct Selection
    {
        QString lid;
        QString name;
    };

    // `preferences`: where the cache and the choice are kept.
    LineList(LineService& service, PreferencesSource preferences,
             std::function<QCoro::Task<>()> restartVPN, QObject* parent = nullptr);

    LineListModel& model() { return m_model; }
    const std::optional<Selection>& selected() const { return m_selected; }

    // Shows the stored choice and cache, then, when signed in, asks the service.
    // Completes once the request is out; the answer is applied when it comes.
    // Answers whether the service was asked. `busy`, when given, shows the
    // indicator from the request until its answer (or failure) is handled.
    QCoro::Task<bool> initLines(ScreenContext* busy = nullptr);
    // Chooses the line and reconnects when it differs from the chosen one.
    QCoro::Task<> selectLine(QString lid, QString name);
    // Chooses and remembers the line without reconnecting; answers whether it
    // differs from the chosen one (the caller reconnects, saying who asked).
    QCoro::Task<bool> choose(QString lid, QString name);

    // The screen is gone: keep working, but stop telling anyone.
    void dispose() { m_disposed = true; }

signals:
    void selectionChanged();
    void linesChanged();

private:
    void showLines(const QList<Line>& lines);

    LineService& m_service;
    PreferencesSource m_preferences;
    std::function<QCoro::Task<>()> m_restartVPN;
    LineListModel m_model;
    std::optional<Selection> m_selected;
    bool m_disposed = false;
    CachedRefresh<QList<Line>> m_refresh;
};

} // namespace kestro
