#pragma once

// The tools' answers of a fuzz input, handed to a reader's commands in the
// order they run; an answer starting with '!' is a failed command's error
// output, and a command past the last answer could not be started.
#include "support/FakeSystemFacts.h"

#include <QByteArray>
#include <QList>

namespace kestro::fuzz {

inline void answerInOrder(test::FakeSystemFacts::ScriptedRunner& runner,
                          const QList<QByteArray>& answers)
{
    runner.answer = [answers, next = qsizetype(0)](const QString&, const QStringList&) mutable {
        CommandResult result;
        if (next >= answers.size())
            return result;
        const QByteArray& answer = answers.at(next++);
        result.started = true;
        result.exitCode = answer.startsWith('!') ? 1 : 0;
        (result.exitCode == 0 ? result.standardOutput : result.standardError) = answer;
        return result;
    };
}

} // namespace kestro::fuzz
