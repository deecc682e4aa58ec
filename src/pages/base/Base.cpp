/*
 * Assembles the main window: first the stack of pages, then the busy and message overlays with the
 * screen context over them, and last the Init object that needs that context. The start-up
 * coroutine begins inside the constructor; when it ends, m_initialized is set and initialized() is
 * emitted. Code that meets the window later should check isInitialized(), as the signal may
 * already have gone out.
 */
#include "pages/base/Base.h"

#include "app/Routes.h"
#include "l10n/S.h"
#include "pages/PendingPage.h"
#include "platform/SystemFacts.h"
#include "widgets/BusyIndicator.h"
#include "widgets/MessageBar.h"
#include "widgets/WindowScreenContext.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QStackedWidget>

namespace kestro {

Base::Base(std::optional<StartupSteps> steps, QWidget* parent)
    : QWidget(parent)
    , m_pages(new QStackedWidget(this))
    , m_busy(nullptr)
    , m_messages(nullptr)
    , m_context(nullptr)
{
    setObjectName(QStringLiteral("base"));
    setMinimumSize(Init::kMinimumWindowSize);
    resize(Init::kMinimumWindowSize);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    // The six pages live as long as the window, so each keeps its state
    // while the user moves between them.
    const QList<QString> pagePaths{RoutePaths::home, RoutePaths::account, QString(),
                                   RoutePaths::devices, RoutePaths::setting, RoutePaths::about};
    // The list's order fixes the stack indexes: home is 0, account 1, the pending page 2, devices
    // 3, setting 4 and about 5.
    for (const QString& path : pagePaths) {
        if (path.isEmpty())
            m_pages->addWidget(new PendingPage([] { return S::current().Renewal(); }));
        else
            m_pages->addWidget(routeBuilder(path)(nullptr));
    }

    // Created after the stack, since later siblings lie above earlier ones.
    m_busy = new BusyIndicator(this);
    m_messages = new MessageBar(this);
    m_context = new WindowScreenContext(m_busy, m_messages, this);
    m_init = std::make_unique<Init>(this, SystemFacts::current(),
                                    steps ? std::move(*steps) : StartupSteps::standard(this, m_context));

    QCoro::connect(m_init->initialize(), this, [this] {
        m_initialized = true;
        emit initialized();
    });

    centreOnScreen();
    retranslate();
}

Base::~Base() = default;

void Base::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void Base::retranslate()
{
    setWindowTitle(S::current().app_name());
}

void Base::centreOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Centres within the area left free by taskbars and docks. A 1000 by 600 window in a free area
    // of 1920 by 1040 at the origin gets its top left corner at (460, 220).
    QRect frame = geometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

} // namespace kestro
