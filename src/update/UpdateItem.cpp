#include "update/UpdateItem.h"

#include "http/model/JsonRead.h"

namespace kestro {

UpdateItem UpdateItem::fromJson(const QJsonObject& object)
{
    const JsonRead read(object, "UpdateItem");
    return {
        .version = read.integer("version"),
        .name = read.text("name"),
        .force = read.integer("force"),
        .url = read.text("url"),
        .msg = read.text("msg"),
    };
}

} // namespace kestro
