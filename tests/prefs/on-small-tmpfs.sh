#!/usr/bin/env bash
# Runs a test with KESTRO_SMALL_DISK naming a 64 KiB tmpfs of its own, mounted
# in a private mount namespace so that nobody else sees it fill up. Where that
# is not allowed (not root), the test runs without it and skips what needs it.
set -u
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  dir=$(mktemp -d)
  KESTRO_SMALL_DISK="$dir" unshare -m --propagation private bash -c \
    'mount -t tmpfs -o size=64k,mode=0700 kestro-small-disk "$KESTRO_SMALL_DISK" && exec "$@"' \
    bash "$@"
  status=$?
  rmdir "$dir"
  exit $status
fi
exec "$@"
