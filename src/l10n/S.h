#pragma once

#include "locale/AppLocale.h"

#include <QString>

#include <optional>
#include <span>

class QWidget;

namespace kestro {

class AppLocalizationDelegate;

// The texts of the interface. One member per message key, named as the key,
// gives the text in the current interface language; every member falls back
// to its built-in English text when the language or the key has no
// translation, so a screen never shows a raw key or a blank.
//
// An accessor holds nothing: all instances read the process-wide message
// locale, so an accessor kept across a language change gives the new texts.
// Meant for the GUI thread; the shared state is locked all the same.
class S
{
public:
    // Makes locale the interface language: registers its catalogue when there
    // is one and switches the message locale to its name in any case (a
    // locale without a catalogue then shows English). Never reads a file or
    // the network beyond the compiled-in resources.
    static S load(const AppLocale& locale);

    // The accessor of the most recent load. Before any load it gives the
    // English texts, and messageLocale() reads "en_US".
    static const S& current();
    // The accessor for a widget's screen. The app root provides the one
    // localisation scope for the whole window tree, so these are current().
    static const S& of(const QWidget* widget);
    static const S* maybeOf(const QWidget* widget);
    static const AppLocalizationDelegate& delegate();

    // Registers the catalogue that serves localeName, if any (a registered
    // catalogue stays for the process); answers whether there was one.
    // Leaves the message locale alone.
    static bool initializeMessages(const QString& localeName);

    // The text for key in the current message locale, else defaultText.
    // For keys known only at run time (service codes such as "E10023",
    // payment method names, plan time units): pass the key as its own default.
    // An empty key looks up defaultText itself.
    static QString lookup(const QString& key, const QString& defaultText);

    // The name under which a locale's catalogue is sought: "en", "zh_CN".
    // A locale without a region is named by its language alone.
    static QString localeName(const AppLocale& locale);
    // "zh-tw" -> "zh_TW": a two- or three-letter language, "_", and the rest,
    // upper-cased when it is short enough to be a region. Other names stay.
    static QString canonicalLocaleName(const QString& name);
    // Which of the built-in catalogues serves localeName: the name itself, its
    // canonical form, or its bare lower-cased language, in that order.
    static std::optional<QString> catalogueNameFor(const QString& localeName);
    static QString messageLocale();

    // Forgets every registered catalogue and the last load, as at start-up.
    static void resetForTesting();

    // Every generated member with its key, in key order.
    struct Accessor
    {
        const char* key;
        QString (S::*text)() const;
    };
    static std::span<const Accessor> allAccessors();

    // One member per key of catalogues/en.json, e.g. Sign_in(), E10002(), d().
#include "l10n/S_generated.h"

private:
    // Fills {website} and the like in a built-in text, as registration does
    // for catalogue texts.
    static QString expandPlaceholders(const QString& text);
};

} // namespace kestro
