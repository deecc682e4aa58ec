#pragma once

#include <QUrl>

#include <functional>

namespace kestro {

// Hands addresses from the service or from message texts to the system
// browser. Only web addresses leave the client: a file:, javascript: or
// custom-scheme link in a text would otherwise launch whatever handler the
// desktop has registered for it.
class WebLink
{
public:
    // Opens a URL outside the client; the default is QDesktopServices.
    using Opener = std::function<bool(const QUrl&)>;

    static bool isWebAddress(const QUrl& url);
    // False, without calling the opener, for anything but an http(s) address
    // with a host. An empty opener means the system browser.
    static bool open(const QUrl& url, const Opener& opener = {});
};

} // namespace kestro
