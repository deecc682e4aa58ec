#pragma once

#include <QString>
#include <QStringList>

namespace kestro {

// A core program to start and the arguments it gets, before any process exists.
struct CoreCommand
{
    QString program;
    QStringList arguments;

    bool operator==(const CoreCommand&) const = default;
};

} // namespace kestro
