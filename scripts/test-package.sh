#!/usr/bin/env bash
# Checks what a first configure of the sources generates for the package,
# builds the Debian package from a finished build, checks it with lintian
# (an error, or a warning without a reasoned override, fails), installs it
# with apt as a user would, starts the
# installed client under Xvfb until its window shows, closes the window, and
# removes the package again.
#   scripts/test-package.sh [BUILD_DIR]      (default: build/dev; needs root or sudo)
# Installing puts the client under /usr on this machine for the minute the
# test runs; CI runs it on a throw-away machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/dev}")
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if dpkg-query -W -f='${Status}' kestro 2>/dev/null | grep -q "install ok installed"; then
  echo "a kestro package is installed already; remove it first" >&2
  exit 1
fi

# The build folder may have been configured many times; a package built
# from a first configure must hold the same.
"$root/tests/packaging/check-fresh-configure.sh" "$root"

rm -f "$build"/kestro_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kestro_*.deb)
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1)); depends: $(dpkg-deb -f "$deb" Depends)"

# Debian's own checks: an error or a warning fails; each warning kept is
# overridden (shown as O:) with its reason written above the override.
overrides="$root/packaging/linux/lintian-overrides"
unreasoned=$(awk '/^[^#[:space:]]/ && prev !~ /^#/ { print } { prev = $0 }' "$overrides")
[ -z "$unreasoned" ] || { echo "FAIL: lintian overrides without a reason: $unreasoned" >&2; exit 1; }
lintian_status=0
lintian_output=$(lintian --show-overrides --tag-display-limit 0 "$deb" 2>&1) || lintian_status=$?
# As root (CI) it says so on every run; nothing to act on.
lintian_output=$(grep -v '^running with root privileges' <<<"$lintian_output" || true)
echo "lintian: ${lintian_output:-no errors, no warnings}"
if [ "$lintian_status" -ne 0 ] || grep -qE '^[EW]: ' <<<"$lintian_output"; then
  echo "FAIL: lintian found errors or warnings in the package (status $lintian_status)" >&2
  exit 1
fi
# The library in /usr/lib/kestro is private: no maintainer script or trigger
# may run ldconfig for it.
control=$(mktemp -d /tmp/kestro-control.XXXXXX)
dpkg-deb -e "$deb" "$control"
if grep -rl ldconfig "$control" >/dev/null; then
  echo "FAIL: the package runs ldconfig: $(grep -rl ldconfig "$control" | xargs -n1 basename)" >&2
  rm -rf "$control"; exit 1
fi
rm -rf "$control"
# The changelog's newest entry is this package's version.
changelog_version=$(dpkg-deb --fsys-tarfile "$deb" \
  | tar -xOf - ./usr/share/doc/kestro/changelog.Debian.gz | gzip -dc \
  | dpkg-parsechangelog -l- -SVersion)
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] \
  || { echo "FAIL: changelog version $changelog_version, package $(dpkg-deb -f "$deb" Version)" >&2; exit 1; }

work=$(mktemp -d /tmp/kestro-package.XXXXXX)
cleanup() {
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q kestro >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# dpkg-shlibdeps found the dependencies; apt fetches whatever is missing.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null

app_id=$(dpkg -L kestro | sed -n 's|^/usr/share/applications/\(.*\)\.desktop$|\1|p')
[ -n "$app_id" ] || { echo "FAIL: no launcher entry installed" >&2; exit 1; }
desktop-file-validate "/usr/share/applications/$app_id.desktop"
/usr/lib/kestro/v2ray -version >/dev/null || { echo "FAIL: the proxy core does not run" >&2; exit 1; }
# The tunnel program runs as root: root's, writable by root alone, in a
# folder only root writes, named by the installed polkit action; and the
# user its core runs as exists, with no login and no home.
kvt_owner=$(stat -c '%U:%G %a' /usr/lib/kestro/kvt /usr/lib/kestro /usr/lib | sort -u)
[ "$kvt_owner" = "root:root 755" ] || { echo "FAIL: kvt and its folders: $kvt_owner" >&2; exit 1; }
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/lib/kestro/kvt</annotate>' \
  "/usr/share/polkit-1/actions/$app_id.tunnel.policy" \
  || { echo "FAIL: no polkit action for /usr/lib/kestro/kvt" >&2; exit 1; }
core_user=$(getent passwd _kestro) || { echo "FAIL: the package made no _kestro user" >&2; exit 1; }
[[ "$core_user" == *:/nonexistent:/usr/sbin/nologin ]] \
  || { echo "FAIL: the _kestro user may log in or has a home: $core_user" >&2; exit 1; }
# The core rides along so that no system service comes with it.
if [[ "$(dpkg -L kestro)" == *systemd* || "$(dpkg-deb -f "$deb" Depends)" == *v2ray* ]]; then
  echo "FAIL: the package brings a service or the v2ray package" >&2; exit 1
fi

# A home, runtime and temporary folder of its own: the client must never meet
# the settings or the running instance of anyone on this machine.
export HOME="$work/home" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$TMPDIR"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
"$root/scripts/with-session.sh" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -u
  ( while :; do openbox >/dev/null 2>&1; sleep 0.2; done ) &
  for _ in $(seq 50); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  cd "$HOME"
  # The launcher entry names the program; start what it names.
  exec_line=$(sed -n "s/^Exec=//p" "/usr/share/applications/$0.desktop")
  command -v "$exec_line" >/dev/null || { echo "FAIL: $exec_line not on PATH"; exit 1; }
  "$exec_line" >"$HOME/client.log" 2>&1 &
  client=$!
  window=""
  for _ in $(seq 300); do
    window=$(wmctrl -lp | awk -v pid=$client "\$3 == pid { print \$1; exit }")
    [ -n "$window" ] && break
    kill -0 $client 2>/dev/null || break
    sleep 0.1
  done
  status=0
  if [ -z "$window" ]; then
    echo "FAIL: the installed client showed no window"; cat "$HOME/client.log"; status=1
  else
    echo "window: $(wmctrl -l | grep "^$window")"
    # Signed out, closing the window ends the client.
    wmctrl -i -c "$window"
    for _ in $(seq 100); do kill -0 $client 2>/dev/null || break; sleep 0.1; done
    if kill -0 $client 2>/dev/null; then
      echo "FAIL: the client did not end after its window closed"; kill $client; status=1
    fi
  fi
  kill $(jobs -p) 2>/dev/null || true
  exit $status' "$app_id"

# The core launcher the client put in place finds the core that came along.
kvp="$HOME/.local/share/Kestro/kestro/kvp"
[ -x "$kvp" ] || { echo "FAIL: the client deployed no core launcher" >&2; exit 1; }
core_output=$(echo '{}' | env -u KVP_V2RAY PATH=/usr/sbin:/usr/bin:/sbin:/bin \
  timeout 3 "$kvp" run 2>&1 || true)
[[ "$core_output" == *V2Ray* ]] || { echo "FAIL: kvp did not start the core: $core_output" >&2; exit 1; }

$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q kestro >/dev/null
[ ! -e /usr/bin/kestro ] || { echo "FAIL: /usr/bin/kestro left behind" >&2; exit 1; }
echo "package OK: installed, started to its window, closed, removed"
