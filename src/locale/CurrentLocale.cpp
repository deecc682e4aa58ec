/*
 * Keeps one process-wide locale object: the first one constructed registers itself.
 */
#include "locale/CurrentLocale.h"

namespace kestro {

namespace {
CurrentLocale* g_instance = nullptr;
}

CurrentLocale::CurrentLocale(QObject* parent)
    : QObject(parent)
{
    if (!g_instance)
        g_instance = this;
}

CurrentLocale::~CurrentLocale()
{
    if (g_instance == this)
        g_instance = nullptr;
}

CurrentLocale& CurrentLocale::instance()
{
    // The constructor sets g_instance itself, so the result of new needs no assignment.
    if (!g_instance)
        new CurrentLocale(nullptr); // lives for the process
    return *g_instance;
}

void CurrentLocale::setLocale(const AppLocale& locale)
{
    m_value = locale;
    emit changed(m_value);
}

} // namespace kestro
