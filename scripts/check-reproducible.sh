#!/usr/bin/env bash
# Builds the installed part of the tree twice, in two build folders, the way
# the Debian packages build it (build type None with dpkg-buildflags, prefix
# /usr, the multiarch library folder), installs each, and fails unless every
# installed file is byte for byte the same.
# usage: scripts/check-reproducible.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(realpath -m "${1:-${VELMO_TEST_BUILD:-build-test}/reproducible}")
rm -rf "$work"
eval "$(dpkg-buildflags --export=sh)"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for side in one two; do
  cmake -S . -B "$work/build-$side" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" -DVELMO_BUILD_TESTS=OFF -DVELMO_WERROR=ON >/dev/null
  ninja -C "$work/build-$side" >/dev/null
  DESTDIR="$work/install-$side" cmake --install "$work/build-$side" >/dev/null
done
if ! diff -r --no-dereference "$work/install-one" "$work/install-two"; then
  echo "two builds of one source install different files"
  exit 1
fi
echo "reproducible: $(find "$work/install-one" -type f | wc -l) installed files identical"
