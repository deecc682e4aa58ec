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
# What Debian asks of the package beside the program: a manual page that
# man renders without a warning, a changelog, and a machine-readable copyright
# whose every licence is spelled out.
man1="$usr/share/man/man1/kestro.1.gz"
doc="$usr/share/doc/kestro"
for gz in "$man1" "$doc/changelog.Debian.gz"; do
  [ -f "$gz" ] || fail "no ${gz#"$root"}"
  # gzip -n: no file name and no time in the header, so builds agree.
  header=$(od -An -tx1 -N8 "$gz" | tr -d ' \n')
  [ "$header" = 1f8b080000000000 ] || fail "${gz#"$root"} is not gzip -9n: header $header"
done
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$man1" 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "the manual page: $man_warnings"
LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$man1" | grep -q "^ *kestro - " \
  || fail "the manual page has no NAME line for kestro"
copyright="$doc/copyright"
[ -f "$copyright" ] || fail "no copyright file"
head -1 "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  || fail "the copyright file is not machine-readable"
! grep -q "@[A-Za-z_]*@" "$copyright" || fail "the copyright file has an unfilled field"
# Licences named by a Files paragraph, and licences given with their text.
used=$(awk '/^Files:/ { files = 1 } /^$/ { files = 0 } files && /^License:/ { print $2 }' "$copyright" | sort -u)
given=$(awk 'prev == "" && /^License:/ { name = $2 } name && /^ / { print name; name = "" } { prev = $0 }' "$copyright" | sort -u)
missing=$(comm -23 <(echo "$used") <(echo "$given"))
[ -z "$missing" ] || fail "the copyright file names licences without their text: $missing"
[ -f "$usr/share/lintian/overrides/kestro" ] || fail "no lintian overrides"

# The tunnel program, which pkexec runs as root: in the private folder,
# writable by its owner alone (root, once dpkg has installed it), and named
# by the polkit action, which must be a valid policy that lets the machine's
# active local session start that program and no other.
kvt="$usr/lib/kestro/kvt"
[ -x "$kvt" ] || fail "no usr/lib/kestro/kvt"
[ "$(stat -c %a "$kvt")" = 755 ] || fail "kvt has mode $(stat -c %a "$kvt")"
policy="$usr/share/polkit-1/actions/$app_id.tunnel.policy"
[ -f "$policy" ] || fail "no polkit action"
xmllint --noout --dtdvalid /usr/share/polkit-1/policyconfig-1.dtd "$policy" \
  || fail "the polkit action does not follow polkit's DTD"
query() { xmllint --xpath "$1" "$policy"; }
[ "$(query 'string(//action/@id)')" = "$app_id.tunnel" ] || fail "the action has another id"
[ "$(query 'string(//action/annotate[@key="org.freedesktop.policykit.exec.path"])')" \
  = /usr/lib/kestro/kvt ] || fail "the action names another program"
[ "$(query 'count(//action)')" = 1 ] || fail "more than one action"
# Nobody but the active local session, and there an administrator's word.
for who in allow_any:no allow_inactive:no allow_active:auth_admin_keep; do
  [ "$(query "string(//defaults/${who%%:*})")" = "${who#*:}" ] || fail "${who%%:*} is not ${who#*:}"
done
# Its rules: administrators and network managers there need no password.
rules="$usr/share/polkit-1/rules.d/$app_id.rules"
[ -f "$rules" ] || fail "no polkit rules"
node "$(dirname "$0")/polkit_rules.js" "$rules" "$app_id.tunnel" || fail "the polkit rules"
echo "install layout OK"
