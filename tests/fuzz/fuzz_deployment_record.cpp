// The record of the deployed core files, read at every start from a folder
// anything of the user's may write. Whatever it holds gives entries whose
// names are plain file names (never a path a write could follow) or no
// entries at all, and a record written back reads the same and still
// vouches for exactly what it recorded.
#include "FuzzSupport.h"

#include "connection/core/DeploymentRecord.h"

using namespace kestro;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::silenceLogs();
    const DeploymentRecord record = DeploymentRecord::parse(fuzz::bytesOf(data, size));
    for (auto it = record.entries().cbegin(); it != record.entries().cend(); ++it) {
        require(DeploymentRecord::isPlainFileName(it.key()), "a recorded name is a plain name");
        require(!it.key().contains(u'/') && it.key() != QLatin1String(".."),
                "a recorded name reaches no other folder");
        require(it->shippedDigest.size() == 64, "a recorded digest is a SHA-256");
        require(it->stamp.size >= 0, "a recorded size is a size");
        require(record.vouchesFor(it.key(), it->shippedDigest, it->stamp),
                "a record vouches for what it holds");
        require(!record.vouchesFor(it.key(), QByteArray(), it->stamp),
                "a file with no shipped digest is never vouched for");
    }
    const DeploymentRecord again = DeploymentRecord::parse(record.text());
    require(again == record, "a written record reads back unchanged");
    return 0;
}
