#!/usr/bin/env bash
# The Windows stage: cross-builds with mingw-w64 into build-test/windows (or
# the folder given) and runs the Windows suite under Wine, with one wineserver
# kept running for the whole run. The tests that need a web server use a
# Linux velmo-devserver, and velmo.exe's texts are compared with a Linux
# velmo: VELMO_LINUX_DEVSERVER and VELMO_LINUX_VELMO name them, else they are
# built.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-${VELMO_TEST_BUILD:-build-test}/windows}
wine_run=cmake/toolchains/wine-run.sh
prefix=$out/wine-prefix  # where the toolchain's emulator keeps it

# The Linux programs the Windows tests use: the velmo-devserver that those
# needing a web server run beside them (VELMO_LINUX_DEVSERVER), and the velmo
# whose texts velmo.exe's are compared with (VELMO_LINUX_VELMO); each not
# named is built beside the Windows build.
devserver=${VELMO_LINUX_DEVSERVER:-}
linux_velmo=${VELMO_LINUX_VELMO:-}
linux_targets=()
[ -n "$devserver" ] || linux_targets+=(velmo-devserver)
[ -n "$linux_velmo" ] || linux_targets+=(velmo)
if [ ${#linux_targets[@]} -gt 0 ]; then
  cmake -S . -B "$out-devserver" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_WERROR=ON \
    -DVELMO_BUILD_TESTS=OFF >/dev/null
  ninja -C "$out-devserver" "${linux_targets[@]}"
  devserver=${devserver:-$out-devserver/bin/velmo-devserver}
  linux_velmo=${linux_velmo:-$out-devserver/bin/velmo}
fi

cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DVELMO_LINUX_DEVSERVER="$(realpath "$devserver")" \
  -DVELMO_LINUX_VELMO="$(realpath "$linux_velmo")" >/dev/null
ninja -C "$out"

trap '"$wine_run" "$prefix" --stop-server' EXIT
"$wine_run" "$prefix" --start-server
# A program hung under Wine fails its test instead of holding up the run.
ctest --test-dir "$out" --output-on-failure -j "$(nproc)" --timeout 300
