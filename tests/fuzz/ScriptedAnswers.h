#pragma once

// The tools' answers of a fuzz input, handed to a reader's commands in the
// order they run; an answer starting with '!' is a failed command with the
// rest on standard error, and a command past the last answer could not be
// started.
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
        if (answer.startsWith('!')) {
            result.exitCode = 1;
            result.standardError = answer.mid(1);
        } else {
            result.exitCode = 0;
            result.standardOutput = answer;
        }
        return result;
    };
}

} // namespace kestro::fuzz
