#!/usr/bin/env bash
# Installs a build into a scratch root as the Debian package would (prefix
# /usr) and checks what a desktop needs of it: the program finds its library,
# the launcher entry and the metainfo pass the desktop's validators, and the
# icon exists under the name the entry gives.
#   tests/packaging/check-install.sh BUILD_DIR APP_ID
set -euo pipefail
build=$1
app_id=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr="$root/usr"

[ -x "$usr/bin/kestro" ] || fail "no usr/bin/kestro"
[ -f "$usr/lib/kestro/libkestro-app.so" ] || fail "no usr/lib/kestro/libkestro-app.so"
runpath=$(readelf -d "$usr/bin/kestro" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
[ "$runpath" = '$ORIGIN/../lib/kestro' ] || fail "run path is '$runpath'"
# The run path alone must find the library: nothing of the build tree.
found=$(LD_LIBRARY_PATH= ldd "$usr/bin/kestro" | grep "libkestro-app.so" || true)
[[ "$found" == *"=> $usr/bin/../lib/kestro/libkestro-app.so "* ]] \
  || fail "the installed program does not find its library: $found"
if [[ "$(readelf -d "$usr/lib/kestro/libkestro-app.so")" == *"$build"* ]]; then
  fail "the library still points into the build tree"
fi

desktop="$usr/share/applications/$app_id.desktop"
metainfo="$usr/share/metainfo/$app_id.metainfo.xml"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
grep -qx "Icon=$app_id" "$desktop" || fail "the entry names another icon"
grep -qx "Exec=kestro" "$desktop" || fail "the entry starts another program"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" \
  || fail "the metainfo names another launcher"

icons="$usr/share/icons/hicolor"
[ -f "$icons/scalable/apps/$app_id.svg" ] || fail "no scalable icon"
for size in 16 24 32 48 64 128 256 512; do
  png="$icons/${size}x${size}/apps/$app_id.png"
  [ -f "$png" ] || fail "no ${size}px icon"
  kind=$(file -b "$png")
  [[ "$kind" == "PNG image data, $size x $size,"* ]] || fail "$png: $kind"
done
echo "install layout OK"
