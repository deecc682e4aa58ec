#pragma once

#include "platform/OsKind.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace kestro {

// Start at login on Linux: an entry in the XDG autostart folder, which every
// desktop reads at log-in. The file itself is the setting, so turning it off
// in the desktop's own start-up tool shows here as off too.
class XdgAutostart
{
public:
    // `configHome` is the user's configuration folder ($XDG_CONFIG_HOME or
    // ~/.config); `program` the absolute path the desktop starts.
    XdgAutostart(QString appId, QString program, QString configHome);

    // The running client's entry, on the systems that have one.
    static std::optional<XdgAutostart> forThisClient(OsKind os, const QString& appId);
    // Where the desktop looks, honouring XDG_CONFIG_HOME.
    static QString userConfigHome();

    QString filePath() const;
    // There, and not switched off with Hidden=true by a desktop tool.
    bool isEnabled() const;
    // Writes or removes the entry; false when the folder cannot be written.
    bool setEnabled(bool on) const;

    // The entry's text, the program quoted for the Exec key.
    static QByteArray entryText(const QString& program);

private:
    QString m_appId;
    QString m_program;
    QString m_configHome;
};

} // namespace kestro
