#pragma once

namespace kestro {

// The three desktop systems the client runs on. Platform logic takes this as a
// parameter so every branch can be exercised on any build machine.
enum class OsKind {
    MacOS,
    Windows,
    Linux,
};

// The system this binary was built for.
constexpr OsKind buildOs()
{
#if defined(Q_OS_MACOS) || defined(__APPLE__)
    return OsKind::MacOS;
#elif defined(Q_OS_WIN) || defined(_WIN32)
    return OsKind::Windows;
#else
    return OsKind::Linux;
#endif
}

} // namespace kestro
