#!/usr/bin/env bash
# The Windows stage: cross-builds with mingw-w64 into build-test/windows (or
# the folder given) and runs the Windows suite under Wine, with one wineserver
# kept running for the whole run. The tests that need a web server use a
# Linux velmo-devserver: VELMO_LINUX_DEVSERVER names one, else it is built.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-${VELMO_TEST_BUILD:-build-test}/windows}
wine_run=cmake/toolchains/wine-run.sh
prefix=$out/wine-prefix  # where the toolchain's emulator keeps it

# The Linux velmo-devserver that the Windows tests needing a web server run
# beside them: VELMO_LINUX_DEVSERVER, or one built beside the Windows build.
devserver=${VELMO_LINUX_DEVSERVER:-}
if [ -z "$devserver" ]; then
  cmake -S . -B "$out-devserver" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_WERROR=ON \
    -DVELMO_BUILD_TESTS=OFF >/dev/null
  ninja -C "$out-devserver" velmo-devserver
  devserver=$out-devserver/bin/velmo-devserver
fi

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DVELMO_LINUX_DEVSERVER="$(realpath "$devserver")" >/dev/null
ninja -C "$out"

trap '"$wine_run" "$prefix" --stop-server' EXIT
"$wine_run" "$prefix" --start-server
# A program hung under Wine fails its test instead of holding up the run.
ctest --test-dir "$out" --output-on-failure -j "$(nproc)" --timeout 300
