// The preferences file as the store reads it at start: a file someone may have
// edited by hand, or that a crash or a full disk left damaged. Any bytes give
// the values or a reason to start empty; what is read is written back and read
// again without losing or changing anything.
#include "FuzzSupport.h"

#include "prefs/PreferencesFile.h"
#include "prefs/Settings.h"

using namespace kestro;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    const PreferencesFile::Reading reading = PreferencesFile::read(fuzz::bytesOf(data, size));
    require(reading.content.has_value() == reading.error.isEmpty(),
            "a file gives either its content or a reason");
    if (!reading.content)
        return 0;
    const PreferencesFile::Content& content = *reading.content;

    // Each key keeps its declared type, and the token stays out of the values.
    for (auto it = content.values.cbegin(); it != content.values.cend(); ++it) {
        const SettingInfo* setting = Settings::find(it.key());
        if (!setting)
            continue;
        require(!setting->secret, "the token is never an ordinary value");
        require(std::holds_alternative<qint64>(it.value()) == storedAsInt(setting->kind),
                "a stored value has its setting's type");
    }

    const QByteArray text = PreferencesFile::text(content.values, content.token);
    const PreferencesFile::Reading again = PreferencesFile::read(text);
    require(again.content.has_value(), "a written file reads back");
    require(again.content->skippedKeys.isEmpty(), "a written file has nothing to skip");
    require(again.content->values == content.values, "every value survives a save");
    require(again.content->token == content.token, "a token left in the file survives a save");
    return 0;
}
