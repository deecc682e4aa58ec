/*
 * Forwards messages and busy calls to the context of the shell that target() looks up each time,
 * and drops them when there is none.
 */
#include "pages/home/ShellScreenContext.h"

#include "app/AppShell.h"

#include <QWidget>

namespace kestro {

ShellScreenContext::ShellScreenContext(QWidget* widget)
    : ScreenContext(widget)
    , m_widget(widget)
{
}

ScreenContext* ShellScreenContext::target() const
{
    AppShell* shell = m_widget ? AppShell::of(m_widget) : nullptr;
    if (!shell)
        return nullptr;
    ScreenContext* context = &shell->screenContext();
    // If the shell's context were this object, forwarding would call itself without end, so that
    // counts as no target.
    return context == this ? nullptr : context;
}

void ShellScreenContext::showMessage(const QString& text)
{
    if (ScreenContext* context = target())
        context->showMessage(text);
}

void ShellScreenContext::showBusy()
{
    if (ScreenContext* context = target())
        context->showBusy();
}

void ShellScreenContext::hideBusy()
{
    if (ScreenContext* context = target())
        context->hideBusy();
}

} // namespace kestro
