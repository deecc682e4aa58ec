// The file in the runtime folder that names the core a run started, read at
// the next start to end a core a killed run left behind. A crash or a power
// loss may leave it cut short or zeroed; whatever it holds gives a record or
// nothing, never a pid that is no process number, and a record written back
// reads the same.
#include "FuzzSupport.h"

#include "connection/core/CorePidFile.h"

using namespace kestro;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    const std::optional<CoreRecord> record = CorePidFile::parse(fuzz::bytesOf(data, size));
    if (!record)
        return 0;
    require(record->pid >= 1, "a record names a process number");
    require(record->isStillRunningAs(record->startMark) == !record->startMark.isEmpty(),
            "a record matches its own start exactly when it has one");

    const std::optional<CoreRecord> again = CorePidFile::parse(CorePidFile::text(*record));
    require(again.has_value(), "a written record reads back");
    require(again->pid == record->pid && again->startMark == record->startMark
                && again->program == record->program,
            "a written record reads back unchanged");
    return 0;
}
