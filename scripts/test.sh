#!/usr/bin/env bash
# Builds velmoweb and runs every test suite: the normal build, the example
# client against the installed package and with the tree as a subproject, the
# same suite under ASan+UBSan, the concurrency tests under TSan, a short fuzz
# run, the Windows build under Wine, and the Debian packages (built, held to
# lintian and installed into a fresh root) with a check that two builds
# install the same files.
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

# A run, or a label, that selects no tests fails: it would pass unseen.
run_tests() {
  ctest --no-tests=error --output-on-failure -j "$jobs" --test-dir "$@"
}

echo "== normal build"
configure_and_build "$out/normal" -DCMAKE_BUILD_TYPE=RelWithDebInfo
run_tests "$out/normal"

echo "== example client against the installed package"
examples/run.sh "$out/normal" "$out/example"

echo "== example client with velmoweb as a subproject (add_subdirectory)"
examples/subproject/run.sh "$out/subproject" -DVELMO_WERROR=ON

echo "== ASan + UBSan"
configure_and_build "$out/asan" -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_tests "$out/asan"

echo "== TSan (concurrency tests)"
configure_and_build "$out/tsan" -DCMAKE_BUILD_TYPE=Debug -DVELMO_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 run_tests "$out/tsan" -L concurrency

echo "== fuzz smoke run"
fuzz/run_smoke.sh "$out/fuzz"

echo "== Windows (mingw-w64 under Wine)"
VELMO_LINUX_DEVSERVER=$out/normal/bin/velmo-devserver VELMO_LINUX_VELMO=$out/normal/bin/velmo \
  scripts/test-windows.sh "$out/windows"

echo "== Debian packages in a fresh root, and a reproducible install"
scripts/test-packages.sh "$out/packages"
scripts/check-reproducible.sh "$out/reproducible"
