#pragma once

#include "app/Init.h"
#include "app/StartupSteps.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QStackedWidget;

namespace kestro {

class BusyIndicator;
class MessageBar;
class ScreenContext;

// The main window: the page stack, the overlays, and the start of the
// start-up routine. It is the one permanent screen of the client.
class Base : public QWidget
{
    Q_OBJECT
public:
    // Without steps, the shipped client's start-up steps run.
    explicit Base(std::optional<StartupSteps> steps = std::nullopt, QWidget* parent = nullptr);
    ~Base() override;

    ScreenContext& screenContext() const { return *m_context; }
    BusyIndicator& busyIndicator() const { return *m_busy; }
    MessageBar& messageBar() const { return *m_messages; }
    QStackedWidget& pages() const { return *m_pages; }

    // Completes when the start-up routine has run (in any outcome).
    bool isInitialized() const { return m_initialized; }

signals:
    void initialized();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void centreOnScreen();

    QStackedWidget* m_pages;
    BusyIndicator* m_busy;
    MessageBar* m_messages;
    ScreenContext* m_context;
    std::unique_ptr<Init> m_init;
    bool m_initialized = false;
};

} // namespace kestro
