#include "l10n/S.h"

#include "l10n/AppLocalizationDelegate.h"
#include "l10n/MessageCatalogue.h"
#include "shared/BuildConfig.h"

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <map>

namespace kestro {

namespace {

// The process-wide state behind every accessor. Catalogues live in a std::map
// so that the cached pointer stays valid while others are registered.
struct Registry
{
    QMutex mutex;
    std::map<QString, MessageCatalogue> catalogues;
    QString messageLocale = QStringLiteral("en_US");

    // The last lookup's locale name and what it found: screens read dozens of
    // texts in a row under one locale, so the choice is made once per switch.
    bool cacheValid = false;
    QString cachedLocale;
    const MessageCatalogue* cachedCatalogue = nullptr;

    void forgetCache()
    {
        cacheValid = false;
        cachedLocale.clear();
        cachedCatalogue = nullptr;
    }
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isSeparator(QChar c)
{
    return c == u'-' || c == u'_';
}

// The candidates a locale name is tried as, best first. "fallback" stands for
// a catalogue of last resort; none is shipped, so it never matches today.
std::optional<QString> chooseCatalogue(const QString& name,
                                       const std::function<bool(const QString&)>& exists)
{
    if (exists(name))
        return name;
    const QString canonical = S::canonicalLocaleName(name);
    if (exists(canonical))
        return canonical;
    qsizetype end = 0;
    while (end < name.size() && !isSeparator(name.at(end)))
        ++end;
    const QString language = name.left(end).toLower();
    if (exists(language))
        return language;
    const QString fallback = QStringLiteral("fallback");
    if (exists(fallback))
        return fallback;
    return std::nullopt;
}

} // namespace

S S::load(const AppLocale& locale)
{
    const QString name = localeName(locale);
    initializeMessages(name);
    {
        Registry& state = registry();
        const QMutexLocker lock(&state.mutex);
        state.messageLocale = name;
    }
    return current();
}

const S& S::current()
{
    // Accessors carry no state, so one instance serves as every load's result.
    static const S accessor;
    return accessor;
}

const S& S::of(const QWidget* widget)
{
    Q_UNUSED(widget)
    return current();
}

const S* S::maybeOf(const QWidget* widget)
{
    Q_UNUSED(widget)
    return &current();
}

const AppLocalizationDelegate& S::delegate()
{
    static const AppLocalizationDelegate instance;
    return instance;
}

bool S::initializeMessages(const QString& localeName)
{
    const std::optional<QString> chosen = catalogueNameFor(localeName);
    if (!chosen)
        return false;
    Registry& state = registry();
    const QMutexLocker lock(&state.mutex);
    if (state.catalogues.contains(*chosen))
        return true;
    std::optional<MessageCatalogue> catalogue
        = MessageCatalogue::builtIn(*chosen, BuildConfig::compiledIn());
    if (!catalogue)
        return false;
    state.catalogues.emplace(*chosen, std::move(*catalogue));
    // A lookup made before this registration may have cached "no catalogue"
    // for a name this catalogue now serves.
    state.forgetCache();
    return true;
}

QString S::lookup(const QString& key, const QString& defaultText)
{
    const QString& effectiveKey = key.isEmpty() ? defaultText : key;
    Registry& state = registry();
    const QMutexLocker lock(&state.mutex);
    if (!state.cacheValid || state.cachedLocale != state.messageLocale) {
        const auto registered
            = [&state](const QString& name) { return state.catalogues.contains(name); };
        const std::optional<QString> chosen = chooseCatalogue(state.messageLocale, registered);
        state.cachedCatalogue = chosen ? &state.catalogues.at(*chosen) : nullptr;
        state.cachedLocale = state.messageLocale;
        state.cacheValid = true;
    }
    if (!state.cachedCatalogue)
        return defaultText;
    return state.cachedCatalogue->message(effectiveKey).value_or(defaultText);
}

QString S::localeName(const AppLocale& locale)
{
    // AppLocale cannot tell an absent region from an empty one, so both name
    // the bare language (a script alone does not select a catalogue).
    const QString name = locale.regionCode.isEmpty() ? locale.languageCode : locale.toString();
    return canonicalLocaleName(name);
}

QString S::canonicalLocaleName(const QString& name)
{
    if (name.size() <= 4)
        return name;
    qsizetype separator = -1;
    if (isSeparator(name.at(2)))
        separator = 2;
    else if (isSeparator(name.at(3)))
        separator = 3;
    else
        return name;
    for (qsizetype i = 0; i < separator; ++i) {
        if (!isAsciiLetter(name.at(i)))
            return name;
    }
    QString region = name.mid(separator + 1);
    if (region.size() < 4)
        region = region.toUpper();
    return name.left(separator) % u'_' % region;
}

std::optional<QString> S::catalogueNameFor(const QString& localeName)
{
    const QStringList& known = MessageCatalogue::builtInNames();
    return chooseCatalogue(localeName,
                           [&known](const QString& name) { return known.contains(name); });
}

QString S::messageLocale()
{
    Registry& state = registry();
    const QMutexLocker lock(&state.mutex);
    return state.messageLocale;
}

void S::resetForTesting()
{
    Registry& state = registry();
    const QMutexLocker lock(&state.mutex);
    state.catalogues.clear();
    state.forgetCache();
    state.messageLocale = QStringLiteral("en_US");
}

QString S::expandPlaceholders(const QString& text)
{
    return MessageCatalogue::fillPlaceholders(text, BuildConfig::compiledIn());
}

} // namespace kestro
