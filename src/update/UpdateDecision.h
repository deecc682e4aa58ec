#pragma once

#include "platform/OsKind.h"
#include "update/Update.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace kestro {

// The two places a check starts from. They share everything but the
// answer to an up-to-date client and the dialog's title.
enum class UpdateCheckVariant {
    StartUp, // silent unless there is something newer
    About, // the user asked, so "up to date" is an answer too
};

// What a finished check shows.
struct UpdateOffer
{
    enum class Kind {
        Nothing,
        LatestVersion, // the message bar "This is the latest version"
        Dialog,
    };

    Kind kind = Kind::Nothing;
    // The dialog's texts, in the current interface language; empty otherwise.
    QString title {};
    QString text {};
    bool forced = false; // no "Cancel": only "Update"
    // Empty when the release names no http or https address: "Update" then
    // has nothing it may hand to the browser.
    QUrl url {};

    friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

// The client's build number as the application metadata reports it: decimal
// digits only, nothing when it is anything else.
std::optional<qint64> parseBuildNumber(QStringView text);

// What to show for document on os, for a client whose build number is
// buildNumber (as reported, unparsed). A release only counts when its
// version is strictly higher; a missing entry, a release without a version or
// an unreadable build number show nothing in either variant.
UpdateOffer decideUpdate(const Update& document, OsKind os, QStringView buildNumber,
                         UpdateCheckVariant variant);

} // namespace kestro
