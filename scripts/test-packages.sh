#!/usr/bin/env bash
# The Debian packages: builds them from a copy of the tree (without the tests,
# which the other stages ran), holds them to lintian, installs them into a
# fresh Debian 12 root made with mmdebstrap, and there runs the installed
# velmo and builds and runs the example client against the installed
# development package, with the installed velmo-devserver. Needs root (the
# chroot) and Debian's archive.
# usage: scripts/test-packages.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(realpath -m "${1:-${VELMO_TEST_BUILD:-build-test}/packages}")

rm -rf "$work"
mkdir -p "$work/source/velmoweb"

echo "== packages: dpkg-buildpackage"
# The tree as git sees it, uncommitted changes included, without build folders.
git ls-files -z --cached --others --exclude-standard |
  xargs -0 cp --parents -t "$work/source/velmoweb"
(cd "$work/source/velmoweb" &&
  DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) ||
  { tail -50 "$work/build.log"; exit 1; }

echo "== packages: lintian"
lintian --fail-on error,warning "$work"/source/velmoweb_*.changes

echo "== packages: installed into a fresh Debian 12 root"
mkdir -p "$work/debs"
for deb in "$work"/source/*.deb; do
  case "$deb" in *-dbgsym_*) ;; *) cp "$deb" "$work/debs/" ;; esac
done
# The hooks run in the new root with /proc, /dev and the network set up.
cat > "$work/installed-test.sh" <<'TEST'
set -euo pipefail
velmo --version
source /tmp/examples/run-examples.sh
cd /tmp
cmake -S examples -B cmake-build -G Ninja >/dev/null
ninja -C cmake-build >/dev/null
# shellcheck disable=SC2046
g++ -std=c++17 -o pkgconfig-example examples/client.cpp $(pkg-config --cflags --libs velmoweb) -pthread
run_examples /tmp/work /usr/bin/velmo /usr/bin/velmo-devserver \
  /tmp/cmake-build/velmo-example /tmp/pkgconfig-example
TEST
mmdebstrap --quiet --variant=apt --include=g++,cmake,ninja-build,pkgconf \
  --customize-hook="cp -r '$work/debs' \"\$1/debs\" && cp -r examples \"\$1/tmp/examples\"" \
  --customize-hook='chroot "$1" sh -c "apt-get install -y -q /debs/*.deb"' \
  --customize-hook="cp '$work/installed-test.sh' \"\$1/tmp/\" && chroot \"\$1\" bash /tmp/installed-test.sh" \
  bookworm "$work/root" >"$work/mmdebstrap.log" 2>&1 || { tail -40 "$work/mmdebstrap.log"; exit 1; }
grep -E '^(velmo \(velmoweb\)|== |example:)' "$work/mmdebstrap.log"
