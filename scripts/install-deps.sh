#!/usr/bin/env bash
# Installs the Debian 12 packages the client, its tests and its tools need.
# Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  # The linker (cmake/KestroOptions.cmake): links in a fifth of GNU ld's time.
  lld
  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-l10n-tools libqt6svg6 qt6-qpa-plugins
  qcoro-qt6-dev qtkeychain-qt6-dev libssl-dev
  xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools dconf-service dconf-cli libglib2.0-bin
  fonts-noto-cjk python3 python3-cryptography
  curl procps psmisc iproute2
  qt6-translations-l10n python3-pyatspi at-spi2-core openbox wmctrl xdotool x11-utils
  # The window identity test: a Wayland compositor to run the client under.
  weston
  desktop-file-utils appstream file dpkg-dev
  # The tray test's stand-in panel: a StatusNotifierWatcher on the session bus.
  python3-dbus python3-gi
  # The package's checks: Debian's lintian, and man to render the manual page.
  lintian man-db
  # KDE's kwriteconfig5/kreadconfig5: the KDE system proxy's tests use the real tools.
  libkf5config-bin
  # Tunnel mode on Linux: pkexec starts the tunnel program (polkit's DTD
  # comes with it, which xmllint checks the action against), nftables counts
  # what leaves a test namespace.
  pkexec libxml2-utils nftables
  # The polkit rules file is JavaScript: its test runs it under node.
  nodejs
  # The namespace test of the tunnel's answer to ping.
  iputils-ping
  # The tunnel program (tunnel/, kvt) reads the core's configuration with it.
  nlohmann-json3-dev
  # What the package depends on beyond the libraries, so installing it in
  # CI fetches nothing more.
  qt6-wayland
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The development proxy core: Debian's v2ray, unpacked into the checkout rather
# than installed, because the package also installs and starts a system
# service listening on every interface.
root=$(cd "$(dirname "$0")/.." && pwd)
core_dir="$root/.deps/v2ray"
if [ ! -x "$core_dir/usr/bin/v2ray" ]; then
  tmp=$(mktemp -d)
  (cd "$tmp" && apt-get download -q v2ray >/dev/null 2>&1) || {
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q && (cd "$tmp" && apt-get download -q v2ray)
  }
  mkdir -p "$core_dir"
  dpkg-deb -x "$tmp"/v2ray_*.deb "$core_dir"
  rm -rf "$tmp"
fi
