#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang into the build folder given
# as $1 and runs each for about 30 seconds; exits non-zero when a target
# crashes, leaks or trips a sanitizer. FUZZ_SECONDS overrides the duration.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: fuzz/run_smoke.sh BUILD_DIR" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
seconds=${FUZZ_SECONDS:-30}
targets=(fuzz_decode_reply fuzz_decode6)

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMO_WERROR=ON -DVELMO_BUILD_FUZZ=ON -DVELMO_BUILD_TESTS=OFF >/dev/null
ninja -C "$build_dir" "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
  corpus=$(mktemp -d)
  log="$build_dir/$target.log"
  echo "== $target, ${seconds}s"
  # Reproducers of a crash stay in the build folder, beside the log.
  if (cd "$corpus" && "$build_dir/bin/$target" -max_total_time="$seconds" -max_len=20000 \
        -artifact_prefix="$build_dir/$target-" -print_final_stats=1 "$corpus") >"$log" 2>&1; then
    tail -n 12 "$log"
  else
    cat "$log" >&2
    echo "$target FAILED (log: $log)" >&2
    status=1
  fi
  rm -rf "$corpus"
done
exit $status
