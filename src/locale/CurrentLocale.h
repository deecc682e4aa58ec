#pragma once

#include "locale/AppLocale.h"

#include <QObject>

namespace kestro {

// The interface locale of the whole process. Every setLocale notifies, even
// with an unchanged value, so a forced refresh is just another set.
class CurrentLocale : public QObject
{
    Q_OBJECT
public:
    explicit CurrentLocale(QObject* parent = nullptr);
    ~CurrentLocale() override;

    // The instance the entry point made; created with en_US on first use.
    static CurrentLocale& instance();

    AppLocale value() const { return m_value; }
    void setLocale(const AppLocale& locale);

signals:
    void changed(const kestro::AppLocale& locale);

private:
    AppLocale m_value { QStringLiteral("en"), QString(), QStringLiteral("US") };
};

} // namespace kestro
