// A message catalogue: a translator-edited JSON file of key -> text. Any bytes
// give a catalogue or nothing; a catalogue never holds a blank text or an
// unfilled placeholder, and each key it lists has its text.
#include "FuzzSupport.h"

#include "l10n/MessageCatalogue.h"
#include "shared/BuildConfig.h"

using namespace kestro;
using fuzz::require;

namespace {

const BuildConfig& config()
{
    static const BuildConfig instance = [] {
        BuildConfig built;
        built.website = QStringLiteral("https://www.kestro.example");
        return built;
    }();
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    const QString name = QStringLiteral("xx");
    const std::optional<MessageCatalogue> catalogue
        = MessageCatalogue::fromJson(name, fuzz::bytesOf(data, size), config());
    if (!catalogue)
        return 0;
    require(catalogue->localeName() == name, "a catalogue keeps its name");

    const QStringList keys = catalogue->keys();
    require(keys.size() == catalogue->size(), "every text has a key");
    for (qsizetype i = 0; i < keys.size(); ++i) {
        require(i == 0 || keys.at(i - 1) < keys.at(i), "keys come sorted and once each");
        const std::optional<QString> text = catalogue->message(keys.at(i));
        require(text.has_value(), "a listed key has its text");
        require(!text->isEmpty(), "a blank text never replaces the built-in one");
        require(!text->contains(QLatin1String("{website}")), "every placeholder is filled");
    }
    return 0;
}
