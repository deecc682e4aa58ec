#pragma once

#include "prefs/PreferencesSource.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace kestro {

// What the user is told, once, after the first proxy-mode connect on a
// desktop whose applications follow no system proxy: where to point them
// (the core's HTTP and SOCKS addresses) or that the tunnel mode carries all
// traffic, with the HTTP address to copy. The widget showing it only lays
// out and forwards.
class ManualProxyNotice
{
public:
    // Puts a text on the clipboard; the widget hands in QClipboard.
    using Clipboard = std::function<void(const QString&)>;

    explicit ManualProxyNotice(PreferencesSource preferences = {}, Clipboard clipboard = {});

    // "127.0.0.1:10809" and "127.0.0.1:10808": host and port as proxy
    // fields and environment variables take them.
    static QString httpAddress();
    static QString socksAddress();

    // True the first time it is asked on this installation, and then never
    // again: the answer is remembered in the preferences before it is given.
    QCoro::Task<bool> claim();

    // The notice's texts in the current language.
    static QString title();
    static QString message();

    // Copies the HTTP address; answers the confirmation to show.
    QString copyAddress() const;

private:
    PreferencesSource m_preferences;
    Clipboard m_clipboard;
    // Two connects in a row must not both see "not shown yet" while the
    // first one's write is still out.
    bool m_claimed = false;
};

} // namespace kestro
