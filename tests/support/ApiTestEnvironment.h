#pragma once

#include "account/ApiAccountFormService.h"
#include "http/api/user/RestClient.h"
#include "http/client/APIClient.h"
#include "http/client/ApiRequestError.h"
#include "platform/DeviceName.h"
#include "shared/BuildConfig.h"
#include "support/FakeSystemFacts.h"
#include "support/RecordingScreenContext.h"
#include "support/TestPreferences.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace kestro::test {

// How an awaited service call ended: with its value or with an error.
template <typename T> struct CallOutcome
{
    std::optional<T> value;
    std::optional<ApiRequestError> error;
    QString otherError; // anything thrown that is not an ApiRequestError

    bool failed() const { return !value; }
};

// QCoro::waitFor never returns when the task throws; this catches first.
template <typename T> QCoro::Task<CallOutcome<T>> captureOutcome(QCoro::Task<T> task)
{
    CallOutcome<T> outcome;
    try {
        outcome.value = co_await std::move(task);
    } catch (const ApiRequestError& error) {
        outcome.error = error;
    } catch (const std::exception& error) {
        outcome.otherError = QString::fromUtf8(error.what());
    }
    co_return outcome;
}

template <typename T> CallOutcome<T> runToEnd(QCoro::Task<T> task)
{
    return QCoro::waitFor(captureOutcome(std::move(task)));
}

// A clean installation, a fake machine and a build configuration with the
// default list of API base URLs made of three loopback addresses of the
// caller's choosing (A on port 5087, A, A over https, C over https, B, C).
class ApiTestEnvironment
{
public:
    static constexpr quint16 kEntry0Port = 5087;
    static constexpr char kSecret[] = "abcdefghijklmnopqrstuvwxyz012345";
    static constexpr char kPayloadKey[] = "0123456789abcdef";

    ApiTestEnvironment(const QString& hostA, const QString& hostB, const QString& hostC)
    {
        config.apiBaseUrls = {
            QStringLiteral("http://%1:%2").arg(hostA).arg(kEntry0Port),
            QStringLiteral("http://") + hostA,
            QStringLiteral("https://") + hostA,
            QStringLiteral("https://") + hostC,
            QStringLiteral("http://") + hostB,
            QStringLiteral("http://") + hostC,
        };
        config.signingSecret = QByteArray(kSecret);
        config.payloadKey = QByteArray(kPayloadKey);
        facts.runner.answer = [](const QString& program, const QStringList&) {
            CommandResult result;
            result.started = true;
            result.exitCode = 0;
            if (program == QLatin1String("whoami"))
                result.standardOutput = "tester\n";
            else if (program == QLatin1String("lsb_release"))
                result.standardOutput = "No LSB modules are available.\nDistributor ID:\tDebian\n";
            return result;
        };
        DeviceName::forgetForTesting();
    }
    ~ApiTestEnvironment() { DeviceName::forgetForTesting(); }

    PreferencesStore& store() { return prefs.store(); }

    RestClient client() { return QCoro::waitFor(APIClient::create(&screen, config)); }

    // The account forms' calls over this environment, as the app core makes
    // them; built at the first use, with the configuration as it is then.
    AccountFormService& forms()
    {
        if (!m_forms)
            m_forms = std::make_unique<ApiAccountFormService>(&screen, config);
        return *m_forms;
    }

    TestPreferences prefs;
    FakeSystemFacts facts;
    RecordingScreenContext screen;
    BuildConfig config;

private:
    std::unique_ptr<ApiAccountFormService> m_forms;
};

} // namespace kestro::test
