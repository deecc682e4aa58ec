// The device name the service lists this machine under, made from what the
// system's tools print: whoami with lsb_release (Linux) or sw_vers (macOS),
// PowerShell's CIM properties on Windows. Whatever they print, the name is
// "<account>'s <product>", each part trimmed and the product one line.
//
// Input: one byte choosing the system ('0' Linux, '1' macOS, '2' Windows),
// then the tools' answers in the order they are run, separated by lines
// holding only "--"; '!' starts a failed command's answer.
#include "FinishedTask.h"
#include "ScriptedAnswers.h"

#include "platform/DeviceName.h"
#include "support/FakeSystemFacts.h"

#include <algorithm>
#include <array>

using namespace kestro;
using fuzz::finished;
using fuzz::require;
using Runner = test::FakeSystemFacts::ScriptedRunner;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    if (size < 1)
        return 0;
    const QList<QByteArray> answers = fuzz::splitParts(fuzz::bytesOf(data + 1, size - 1));
    const OsKind os = std::array { OsKind::Linux, OsKind::MacOS, OsKind::Windows }[data[0] % 3];

    Runner runner;
    fuzz::answerInOrder(runner, answers);
    const QString name = finished(DeviceName::query(os, runner));
    require(runner.calls.size() == 2, "two commands name a device");

    const QLatin1String joint("'s ");
    require(name.contains(joint), "a name joins its account and product");
    // Where a tool itself printed the joint, the two parts cannot be told apart.
    if (std::any_of(answers.cbegin(), answers.cend(),
                    [&joint](const QByteArray& answer) { return answer.contains(joint.data()); }))
        return 0;
    const QString account = name.section(joint, 0, 0);
    const QString product = name.section(joint, 1);
    require(account == account.trimmed() && product == product.trimmed(), "both parts are trimmed");
    if (os != OsKind::Windows)
        require(!product.contains(u'\n'), "a product named by a label line is that line");
    else
        require(!account.contains(u'\\'), "a Windows account comes without its domain");
    // A failed command gives an empty part, never its error text.
    if (!answers.isEmpty() && answers.at(0).startsWith('!'))
        require(account.isEmpty(), "a failed account query gives nothing");
    if (answers.size() > 1 && answers.at(1).startsWith('!'))
        require(product.isEmpty(), "a failed product query gives nothing");
    return 0;
}
