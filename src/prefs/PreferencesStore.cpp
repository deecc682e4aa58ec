#include "prefs/PreferencesStore.h"

#include "prefs/AsyncWait.h"
#include "prefs/CoalescingFlusher.h"
#include "prefs/CredentialVault.h"
#include "prefs/KeychainCredentialVault.h"
#include "prefs/PrefKeys.h"
#include "prefs/PreferencesFile.h"
#include "prefs/Settings.h"
#include "shared/DebugLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <vector>

namespace kestro {

namespace {

using namespace std::chrono_literals;

// Changes made within this window share one rewrite of the file: sign-in, for
// one, writes several keys in a row.
constexpr auto kFileSaveWindow = 20ms;
// The vault is written for the last token only; a burst in one turn of the
// event loop (set, then remove) needs one operation, not two.
constexpr auto kTokenSaveWindow = 0ms;

using Kind = SettingKind;

// Every key has one type, declared in Settings.h; a stored value of the other
// type is never read.
std::optional<Kind> declaredKind(const QString& key)
{
    const SettingInfo* setting = Settings::find(key);
    return setting ? std::optional<Kind>(setting->kind) : std::nullopt;
}

bool declaredInt(const QString& key)
{
    const std::optional<Kind> kind = declaredKind(key);
    return kind && storedAsInt(*kind);
}

bool declaredText(const QString& key)
{
    return declaredKind(key) == Kind::Text;
}

// The store keeps one secret, the login token, in the credential vault.
bool isTokenKey(const QString& key)
{
    const SettingInfo* setting = Settings::find(key);
    return setting && setting->secret;
}

QCoro::Task<> completed()
{
    co_return;
}

QCoro::Task<> awaitBoth(QCoro::Task<> first, QCoro::Task<> second)
{
    co_await std::move(first);
    co_await std::move(second);
}

QString defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)
        + QLatin1String("/preferences.json");
}

struct Global
{
    std::unique_ptr<PreferencesStore> store;
    bool ready = false;
    // Fired when the store becomes ready, for callers that came while it loaded.
    std::shared_ptr<WaitRelay> readyRelay = std::make_shared<WaitRelay>();
    bool cleanupRegistered = false;
    // Stores replaced while still loading: their load is running and must
    // finish on a live object.
    std::vector<std::unique_ptr<PreferencesStore>> retired;
};

Global& global()
{
    static Global g;
    return g;
}

void destroyGlobal()
{
    Global& g = global();
    g.ready = false;
    g.store.reset();
    g.retired.clear();
}

void registerCleanup()
{
    Global& g = global();
    if (g.cleanupRegistered)
        return;
    g.cleanupRegistered = true;
    // Destroyed while the application object still exists, which the final
    // synchronous save and the timers need.
    qAddPostRoutine(destroyGlobal);
}

} // namespace

QCoro::Task<PreferencesStore*> PreferencesStore::open()
{
    Global& g = global();
    // Loops only when a test swaps the store while this caller waits.
    for (;;) {
        if (g.ready)
            co_return g.store.get();
        const std::shared_ptr<WaitRelay> relay = g.readyRelay;
        if (g.store) {
            co_await qCoro(relay.get(), &WaitRelay::fired);
            continue;
        }
        registerCleanup();
        g.store = std::make_unique<PreferencesStore>(defaultFilePath(),
                                                     std::make_unique<KeychainCredentialVault>());
        PreferencesStore* loading = g.store.get();
        co_await loading->load();
        if (g.store.get() == loading)
            g.ready = true;
        Q_EMIT relay->fired();
    }
}

PreferencesStore* PreferencesStore::instance()
{
    const Global& g = global();
    return g.ready ? g.store.get() : nullptr;
}

void PreferencesStore::installForTesting(std::unique_ptr<PreferencesStore> store)
{
    Global& g = global();
    registerCleanup();
    if (g.store && !g.ready)
        g.retired.push_back(std::move(g.store));
    g.store = std::move(store);
    g.ready = static_cast<bool>(g.store);
    Q_EMIT g.readyRelay->fired();
}

PreferencesStore::PreferencesStore(QString filePath, std::unique_ptr<CredentialVault> vault,
                                   QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_vault(std::move(vault))
    , m_fileFlusher(
          std::make_unique<CoalescingFlusher>(kFileSaveWindow, [this] { return saveFile(); }))
    , m_tokenFlusher(
          std::make_unique<CoalescingFlusher>(kTokenSaveWindow, [this] { return saveToken(); }))
    , m_alive(std::make_shared<int>(0))
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &PreferencesStore::retryFailedSaves);
}

PreferencesStore::~PreferencesStore()
{
    m_alive.reset();
    if (fileNeedsSave())
        writeFile();
}

QString PreferencesStore::filePath() const
{
    return m_filePath;
}

void PreferencesStore::setVaultTimeout(std::chrono::milliseconds timeout)
{
    m_vaultTimeout = timeout;
}

void PreferencesStore::setRetryDelay(std::chrono::milliseconds first)
{
    m_firstRetryDelay = first;
    m_nextRetryDelay = first;
}

bool PreferencesStore::isRetrying() const
{
    return m_retryTimer.isActive();
}

void PreferencesStore::saveNow(std::chrono::milliseconds limit)
{
    if (fileNeedsSave()) {
        fileSaveEnded(writeFile());
        m_fileFlusher->markSaved();
    }
    if (!m_tokenUnsaved && !m_tokenFlusher->hasPending())
        return;
    QEventLoop loop;
    bool finished = false;
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    QCoro::connect(m_tokenFlusher->requestSave(), &loop, [&] {
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec();
    if (!finished)
        debugLog(lcPrefs(),
                 QStringLiteral("preferences: the credential storage did not answer in time at "
                                "the end; the login token change is not saved"));
}

QCoro::Task<> PreferencesStore::load()
{
    const std::weak_ptr<int> alive = m_alive;
    const QString tokenKey = PrefKeys::pref_api_user_token;
    readFile();

    if (m_tokenInFile) {
        // Left by an older client. Until the vault holds it, it stays in the
        // file too: deleting it first could lose the sign-in for good.
        const QString token = *m_tokenInFile;
        m_token = token;
        const std::optional<bool> moved
            = co_await withTimeout(m_vault->write(tokenKey, token), m_vaultTimeout);
        if (alive.expired())
            co_return;
        if (moved.value_or(false)) {
            debugLog(lcPrefs(),
                     QStringLiteral("preferences: moved the login token from the settings file "
                                    "to the credential storage"));
            if (m_tokenInFile == token) {
                m_tokenInFile.reset();
                co_await m_fileFlusher->requestSave();
            }
        } else {
            debugLog(lcPrefs(),
                     QStringLiteral("preferences: could not move the login token to the "
                                    "credential storage; trying again at the next start"));
        }
        co_return;
    }

    // Signed out (no e-mail stored), the client never counts as signed in,
    // token or not, so the token is not asked for: on Linux asking wakes the
    // whole secret-service stack, megabytes and a D-Bus round trip that a
    // signed-out start does not need. Signing in writes the token as usual.
    if (!m_values.contains(PrefKeys::pref_api_user_email))
        co_return;
    using Reading = detail::BoundedWaitState<std::optional<QString>>;
    const auto reading = std::make_shared<Reading>();
    detail::finishInto(m_vault->read(tokenKey), reading);
    if (!reading->finished)
        co_await qCoro(&reading->relay, &WaitRelay::fired, m_vaultTimeout);
    if (alive.expired())
        co_return;
    if (reading->finished) {
        if (*reading->result && !m_token)
            m_token = **reading->result;
        co_return;
    }
    // A keyring waiting for its unlock prompt answers when the user does.
    // The load does not wait that long, but the answer is still the user's
    // token: it is taken when it comes, unless a sign-in or sign-out wrote
    // the token meanwhile.
    debugLog(lcPrefs(),
             QStringLiteral("preferences: the credential storage did not answer in time; "
                            "the login token counts as absent until it does"));
    const quint64 writesBefore = m_tokenWrites;
    // The reading's own relay: the reading lives until it has fired.
    Reading* late = reading.get();
    connect(&late->relay, &WaitRelay::fired, this, [this, late, writesBefore] {
        if (m_tokenWrites != writesBefore || m_token || !*late->result)
            return;
        m_token = **late->result;
        debugLog(lcPrefs(),
                 QStringLiteral("preferences: the credential storage answered late; "
                                "took the login token"));
        emit lateTokenTaken();
        emit changed(PrefKeys::pref_api_user_token);
    });
}

void PreferencesStore::readFile()
{
    QFile file(m_filePath);
    if (!QFileInfo::exists(m_filePath))
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        keepUnreadableFileAside(QLatin1String("cannot be read (") + file.errorString()
                                + QLatin1Char(')'));
        return;
    }
    const PreferencesFile::Reading reading = PreferencesFile::read(file.readAll());
    file.close();
    if (!reading.content) {
        keepUnreadableFileAside(reading.error);
        return;
    }
    // Values are never logged: one of them may be the token.
    for (const QString& key : reading.content->skippedKeys)
        debugLog(lcPrefs(),
                 QLatin1String("preferences: skipping stored ") + key
                     + QLatin1String(": value of the wrong type"));
    for (auto it = reading.content->values.cbegin(); it != reading.content->values.cend(); ++it)
        m_values.insert(it.key(), it.value());
    if (reading.content->token)
        m_tokenInFile = reading.content->token;
}

void PreferencesStore::keepUnreadableFileAside(const QString& why)
{
    // A file we cannot read may still be the user's settings with one typo in
    // it: the first change of this run must not write over it.
    const QString aside = PreferencesFile::asidePath(
        m_filePath, QDateTime::currentDateTime(),
        [](const QString& candidate) { return QFileInfo::exists(candidate); });
    if (QFile::rename(m_filePath, aside)) {
        debugLog(lcPrefs(),
                 QLatin1String("preferences: ") + m_filePath + QLatin1Char(' ') + why
                     + QLatin1String("; kept it as ") + aside + QLatin1String("; starting empty"));
        return;
    }
    m_fileIsNotOurs = true;
    debugLog(lcPrefs(),
             QLatin1String("preferences: ") + m_filePath + QLatin1Char(' ') + why
                 + QLatin1String(" and cannot be moved aside; starting empty, and changes of "
                                 "this run stay in memory so that the file is kept"));
}

bool PreferencesStore::writeFile() const
{
    const QByteArray bytes = PreferencesFile::text(m_values, m_tokenInFile);

    const auto fail = [this](const QString& why) {
        debugLog(lcPrefs(),
                 QLatin1String("preferences: cannot save ") + m_filePath + QLatin1String(": ")
                     + why);
        return false;
    };
    if (m_fileIsNotOurs)
        return fail(QStringLiteral("it could not be read and is kept as it is"));
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
        return fail(QStringLiteral("cannot create its folder"));
    // QSaveFile writes a temporary file and renames it over the old one, so a
    // crash or a full disk leaves the previous file whole.
    QSaveFile file(m_filePath);
    // Unbuffered, so that a full disk fails the write that hit it: a buffered
    // write fails only in the flush inside commit(), which then renamed an
    // empty file over the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    // The file holds the user's e-mail address and, while a move to the
    // vault is pending, the token: nobody else needs to read it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    // The rename may carry over an older file's wider mode; narrow it again.
    QFile::setPermissions(m_filePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

QCoro::Task<> PreferencesStore::saveFile()
{
    fileSaveEnded(writeFile());
    co_return;
}

void PreferencesStore::fileSaveEnded(bool saved)
{
    // A file that could not be read is kept for the user and never written:
    // trying again cannot change that.
    m_fileUnsaved = !saved && !m_fileIsNotOurs;
    scheduleRetry();
}

bool PreferencesStore::fileNeedsSave() const
{
    return m_fileUnsaved || m_fileFlusher->hasPending();
}

void PreferencesStore::retryFailedTokenSave()
{
    if (m_tokenUnsaved)
        m_tokenFlusher->requestSave();
}

void PreferencesStore::retryFailedSaves()
{
    if (m_fileUnsaved)
        m_fileFlusher->requestSave();
    retryFailedTokenSave();
}

void PreferencesStore::scheduleRetry()
{
    if (!m_fileUnsaved && !m_tokenUnsaved) {
        m_retryTimer.stop();
        m_nextRetryDelay = m_firstRetryDelay;
        return;
    }
    if (m_retryTimer.isActive())
        return;
    // Backing off: a disk that stays full, or a machine without a secret
    // service, must not keep the client busy.
    m_retryTimer.start(m_nextRetryDelay);
    m_nextRetryDelay = std::min(m_nextRetryDelay * 2, kLongestRetryDelay);
}

QCoro::Task<> PreferencesStore::saveToken()
{
    const QString tokenKey = PrefKeys::pref_api_user_token;
    const std::chrono::milliseconds timeout = m_vaultTimeout;
    const std::weak_ptr<int> alive = m_alive;
    std::optional<bool> done;
    if (m_token)
        done = co_await withTimeout(m_vault->write(tokenKey, *m_token), timeout);
    else
        done = co_await withTimeout(m_vault->remove(tokenKey), timeout);
    if (!done)
        debugLog(lcPrefs(),
                 QStringLiteral("preferences: the credential storage did not answer in time; "
                                "the login token change is not saved yet"));
    else if (!*done)
        debugLog(lcPrefs(),
                 QStringLiteral("preferences: the credential storage refused the login token "
                                "change; it is not saved yet"));
    // The store may be gone by now.
    if (alive.expired())
        co_return;
    m_tokenUnsaved = !done.value_or(false);
    scheduleRetry();
}

std::optional<qint64> PreferencesStore::getInt(const QString& key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    if (const auto* number = std::get_if<qint64>(&it.value()))
        return *number;
    return std::nullopt;
}

std::optional<QString> PreferencesStore::getString(const QString& key) const
{
    if (isTokenKey(key))
        return m_token;
    const auto it = m_values.constFind(key);
    if (it == m_values.cend())
        return std::nullopt;
    if (const auto* text = std::get_if<QString>(&it.value()))
        return *text;
    return std::nullopt;
}

QCoro::Task<> PreferencesStore::setInt(const QString& key, qint64 value)
{
    if (declaredText(key)) {
        debugLog(lcPrefs(),
                 QLatin1String("preferences: ") + key
                     + QLatin1String(" holds a text; integer write ignored"));
        return completed();
    }
    return valueChanged(key, value);
}

QCoro::Task<> PreferencesStore::setString(const QString& key, const QString& value)
{
    if (declaredInt(key)) {
        debugLog(lcPrefs(),
                 QLatin1String("preferences: ") + key
                     + QLatin1String(" holds an integer; text write ignored"));
        return completed();
    }
    if (isTokenKey(key)) {
        const bool differs = m_token != value;
        m_token = value;
        ++m_tokenWrites;
        QCoro::Task<> saved = tokenChanged();
        if (differs)
            emit changed(key);
        return saved;
    }
    return valueChanged(key, value);
}

QCoro::Task<> PreferencesStore::remove(const QString& key)
{
    if (isTokenKey(key)) {
        const bool present = m_token.has_value();
        m_token.reset();
        ++m_tokenWrites;
        QCoro::Task<> saved = tokenChanged();
        if (present)
            emit changed(key);
        return saved;
    }
    retryFailedTokenSave();
    const bool present = m_values.remove(key) != 0;
    if (!present && !fileNeedsSave())
        return completed();
    QCoro::Task<> saved = m_fileFlusher->requestSave();
    if (present)
        emit changed(key);
    return saved;
}

QCoro::Task<> PreferencesStore::valueChanged(const QString& key, Value value)
{
    retryFailedTokenSave();
    const auto it = m_values.constFind(key);
    const bool same = it != m_values.cend() && *it == value;
    if (same && !fileNeedsSave())
        return completed();
    m_values.insert(key, std::move(value));
    QCoro::Task<> saved = m_fileFlusher->requestSave();
    if (!same)
        emit changed(key);
    return saved;
}

QCoro::Task<> PreferencesStore::tokenChanged()
{
    // The user's own sign-in or sign-out supersedes a token still waiting in
    // the file to be moved. A failed save of the file goes along: the e-mail
    // written just before the token may be what it holds.
    QCoro::Task<> fileSaved = completed();
    if (m_tokenInFile || m_fileUnsaved) {
        m_tokenInFile.reset();
        fileSaved = m_fileFlusher->requestSave();
    }
    return awaitBoth(m_tokenFlusher->requestSave(), std::move(fileSaved));
}

} // namespace kestro

namespace kestro {

std::optional<qint64> PreferencesStore::get(const IntSetting& setting) const
{
    const std::optional<qint64> stored = getInt(setting.key);
    return stored ? stored : setting.fallback;
}

std::optional<QString> PreferencesStore::get(const TextSetting& setting) const
{
    const std::optional<QString> stored = getString(setting.key);
    return stored ? stored : setting.fallback;
}

std::optional<bool> PreferencesStore::get(const FlagSetting& setting) const
{
    const std::optional<qint64> stored = getInt(setting.key);
    if (!stored)
        return setting.fallback;
    if (*stored == 0 || *stored == 1)
        return *stored == 1;
    return std::nullopt;
}

QCoro::Task<> PreferencesStore::set(const IntSetting& setting, qint64 value)
{
    return setInt(setting.key, value);
}

QCoro::Task<> PreferencesStore::set(const FlagSetting& setting, bool value)
{
    return setInt(setting.key, value ? 1 : 0);
}

QCoro::Task<> PreferencesStore::set(const TextSetting& setting, const QString& value)
{
    return setString(setting.key, value);
}

QCoro::Task<> PreferencesStore::removeSignedInState()
{
    QList<QString> keys;
    for (const SettingInfo& setting : Settings::all()) {
        if (setting.clearedAtSignOut)
            keys.append(setting.key);
    }
    for (const QString& key : std::as_const(keys))
        co_await remove(key);
}

} // namespace kestro
