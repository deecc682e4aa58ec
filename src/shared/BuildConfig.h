#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kestro {

// Values fixed when the client is built (see config/*.conf). Tests may build
// their own instance to point the client elsewhere.
struct BuildConfig
{
    // The API base URLs in the order of rotation, each scheme://host[:port]
    // with no path; never empty in a build (the configuration is checked).
    QStringList apiBaseUrls;
    QByteArray signingSecret; // 32 printable ASCII characters, shared with the service
    QByteArray payloadKey; // 16 bytes, AES-128 key of encrypted answers
    QString website; // legal pages, no trailing slash
    QString downloadSite; // update document and download pages
    QString chatPage;
    QString connectivityEndpoint;
    QString appId; // reverse-DNS name of the desktop entry, icon and bundle

    static const BuildConfig& compiledIn();
};

} // namespace kestro
