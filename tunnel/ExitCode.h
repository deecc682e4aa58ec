#pragma once

// The exit codes the client reads (sysexits.h values, spelled out so the
// client, the tests and this program agree on the numbers).
namespace kvt::exitcode {
constexpr int kStopped = 0;
constexpr int kUsage = 64;
constexpr int kBadConfiguration = 65;
constexpr int kCoreUnavailable = 69;
constexpr int kSystemError = 71;
constexpr int kTunnelBusy = 75;
constexpr int kNotPrivileged = 77;
} // namespace kvt::exitcode
