#!/usr/bin/env bash
# The Windows stage: cross-builds with mingw-w64 for 64-bit Windows into
# build-test/windows (or the folder given) and runs the whole Windows suite
# under Wine; then builds for 32-bit Windows into the same folder's name with
# "-i686" and runs the contract suites, the suites through velmoweb.dll and
# the C clients under 32-bit Wine. Each build keeps one wineserver running
# for its run. The tests that need a web server use a Linux velmo-devserver,
# and velmo.exe's texts are compared with a Linux velmo: VELMO_LINUX_DEVSERVER
# and VELMO_LINUX_VELMO name them, else they are built.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-${VELMO_TEST_BUILD:-build-test}/windows}
wine_run=cmake/toolchains/wine-run.sh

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

# windows_build_and_test FOLDER TOOLCHAIN [CTEST_ARG...]: one bitness.
windows_build_and_test() {
  local folder=$1 toolchain=$2 started=$SECONDS
  shift 2
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$toolchain.cmake" \
    -DVELMO_LINUX_DEVSERVER="$(realpath "$devserver")" \
    -DVELMO_LINUX_VELMO="$(realpath "$linux_velmo")" >/dev/null
  ninja -C "$folder"
  local built=$SECONDS prefix=$folder/wine-prefix  # where the toolchain's emulator keeps it
  trap '"$wine_run" "'"$prefix"'" --stop-server' EXIT
  "$wine_run" "$prefix" --start-server
  # A program hung under Wine fails its test instead of holding up the run;
  # a selection that finds no tests fails too.
  ctest --test-dir "$folder" --output-on-failure --no-tests=error -j "$(nproc)" --timeout 300 "$@"
  "$wine_run" "$prefix" --stop-server
  trap - EXIT
  echo "== $toolchain: built in $((built - started)) s, tested in $((SECONDS - built)) s"
}

windows_build_and_test "$out" mingw-w64-x86_64

# 32-bit: the suites that hold the services and the DLL to their contracts,
# the C clients (the MSVC-ABI one compiled with __stdcall as its default),
# the header's include orders and the export tables of velmoweb.dll and
# nvutils.dll (the 64-bit one's but for size_t's letter in one mangled name).
# The rest is the same code as on 64-bit.
windows_build_and_test "$out-i686" mingw-w64-i686 \
  -R '^([A-Za-z]+Contract|Dll[A-Za-z]*|TransferCancel|TransferBadResponse)\.|^(msvc_client|header_order_.*|velmoweb_exports|nvutils_exports)$'
