#!/usr/bin/env bash
# Configures the source into an empty build folder, as someone building it
# for the first time would, and checks the packaging files that configure
# writes: every field filled, the Debian changelog as dpkg reads it, and the
# same bytes from a second configure of that folder. A value that only a
# cache entry from an earlier run supplies shows here, while a build folder
# configured many times (a developer's, the package check's) hides it.
#   tests/packaging/check-fresh-configure.sh SOURCE_DIR
set -euo pipefail
source_dir=$(realpath "$1")
work=$(mktemp -d /tmp/kestro-fresh-configure.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

configure() {
  # Only the build's size is chosen: everything the packaging files hold
  # comes from the project's own defaults.
  cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKESTRO_BUILD_TESTS=OFF -DKESTRO_BUILD_BENCH=OFF >"$work/configure.log" 2>&1 \
    || { cat "$work/configure.log" >&2; fail "configure failed"; }
}

configure
packaging="$work/build/packaging"
cp -r "$packaging" "$work/first"
cache() { sed -n "s/^$1:[A-Z]*=//p" "$work/build/CMakeCache.txt"; }

# Text files generated from templates: none keeps a placeholder.
unfilled=$(grep -rlE '@[A-Za-z_]+@' "$work/first" --exclude='*.cmake' || true)
[ -z "$unfilled" ] || fail "placeholders left in: $unfilled"

changelog="$work/first/changelog.Debian"
[ -f "$changelog" ] || fail "no changelog.Debian"
parse_warnings=$(dpkg-parsechangelog -l "$changelog" 2>&1 >/dev/null || true)
[ -z "$parse_warnings" ] || fail "the changelog as dpkg reads it: $parse_warnings"
maintainer=$(cache KESTRO_PACKAGE_MAINTAINER)
[ -n "$maintainer" ] || fail "no KESTRO_PACKAGE_MAINTAINER in the cache"
[ "$(dpkg-parsechangelog -l "$changelog" -SMaintainer)" = "$maintainer" ] \
  || fail "the changelog's maintainer is '$(dpkg-parsechangelog -l "$changelog" -SMaintainer)'"
[ -n "$(dpkg-parsechangelog -l "$changelog" -SDate)" ] || fail "the changelog has no date"
grep -qx "Upstream-Contact: $maintainer" "$work/first/copyright" \
  || fail "the copyright file's contact: $(grep '^Upstream-Contact' "$work/first/copyright")"

# A second configure of the same folder writes what the first wrote.
configure
changed=$(diff -r "$work/first" "$packaging" || true)
[ -z "$changed" ] || fail "a second configure changes the packaging files:
$changed"
echo "fresh configure OK: $(ls "$work/first" | tr '\n' ' ')"
