#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kestro {

// Images shipped in the client's resources, read as the format their name
// ends in ("png", "ico"); null (and logged) if they cannot be read.
//
// Left to guess, Qt first loads every image format plug-in (JPEG, GIF, ICO,
// SVG and the JPEG library) and asks each whether it knows the file, even for
// a PNG that it reads itself: that cost the start-up several libraries and
// their relocation for the tray icon alone.
QPixmap bundledImage(const QString& path);
// Every size the file holds (an .ico holds several), for the system to pick.
QIcon bundledIcon(const QString& path);

} // namespace kestro
