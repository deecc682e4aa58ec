#pragma once

#include "AnswerGate.h"
#include "connection/controller/LineService.h"

#include <QCoroSignal>
#include <QList>
#include <QObject>

#include <optional>

namespace kestro::test {

// Answers line requests when the test says so, in the order they were made.
class FakeLineService final : public QObject, public LineService
{
    Q_OBJECT
public:
    QCoro::Task<ResultLines> lines() override
    {
        ++linesCalls;
        co_await linesGate.pass();
        if (linesFailure)
            throw std::runtime_error("no answer");
        co_return linesAnswer;
    }

    QCoro::Task<ResultLine> lineConnect(LineConnect request) override
    {
        const int index = static_cast<int>(requests.size());
        requests.append(request);
        while (answers.size() <= index || !answers.at(index))
            co_await qCoro(this, &FakeLineService::answered);
        const std::optional<ResultLine> answer = *answers.at(index);
        if (!answer)
            throw std::runtime_error("request failed");
        co_return *answer;
    }

    // Answers request number `index` (nullopt: the request fails).
    void answer(int index, std::optional<ResultLine> result)
    {
        while (answers.size() <= index)
            answers.append(std::nullopt);
        answers[index] = std::optional<std::optional<ResultLine>>(result);
        emit answered();
    }

    static ResultLine connected(const QString& configuration)
    {
        ResultLine result;
        result.code = 200;
        result.result = true;
        Line line;
        line.data = configuration;
        result.entities = line;
        return result;
    }

    QList<LineConnect> requests;
    QList<std::optional<std::optional<ResultLine>>> answers;
    // Holds the line list call (a connect request waits for answer()).
    AnswerGate linesGate;
    ResultLines linesAnswer;
    bool linesFailure = false;
    int linesCalls = 0;

signals:
    void answered();
};

} // namespace kestro::test
