#pragma once

#include "update/Update.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestro {

// What decoding an update answer gave: the document, or why there is none.
struct UpdateDecodeResult
{
    std::optional<Update> document {};
    // For the debug log only: the check fails without telling the user.
    // Names the step or the member, never the body.
    QString error {};

    bool ok() const { return document.has_value(); }
};

// Turns the body of the update answer into the document: surrounding white
// space dropped, then strict Base64, strict UTF-8, a JSON object, typed
// members. Any failure at any step gives an error and no document; it never
// throws.
UpdateDecodeResult decodeUpdate(const QByteArray& body);

} // namespace kestro
