#!/usr/bin/env bash
# Builds velmoweb and runs every test suite: the normal build, the same suite
# under ASan+UBSan, the concurrency tests under TSan, a short fuzz run, and the
# Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
out=${VELMO_TEST_BUILD:-build-test}

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DVELMO_WERROR=ON "$@" >/dev/null
  ninja -C "$dir"
}

echo "== normal build"
configure_and_build "$out/normal" -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir "$out/normal" --output-on-failure -j "$jobs"

echo "== example client against the installed package"
examples/run.sh "$out/normal" "$out/example"

echo "== ASan + UBSan"
configure_and_build "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$out/asan" --output-on-failure -j "$jobs"

echo "== TSan (concurrency tests)"
configure_and_build "$out/tsan" -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=thread
# A label that selects nothing would pass without running anything.
selected=$(ctest --test-dir "$out/tsan" -N -L concurrency | sed -n 's/^Total Tests: //p')
if [ "${selected:-0}" -eq 0 ]; then
  echo "error: the label 'concurrency' selects no tests in $out/tsan; TSan would run nothing" >&2
  exit 1
fi
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir "$out/tsan" --output-on-failure -j "$jobs" -L concurrency

if [ -x fuzz/run_smoke.sh ]; then
  echo "== fuzz smoke run"
  fuzz/run_smoke.sh "$out/fuzz"
fi

echo "== Windows (mingw-w64 under Wine)"
VELMO_LINUX_DEVSERVER=$out/normal/bin/velmo-devserver scripts/test-windows.sh "$out/windows"
