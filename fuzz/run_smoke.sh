#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang into the build folder given
# as $1 and runs each for about 30 seconds, up to nproc of them at once; exits
# non-zero when a target crashes, leaks, trips a sanitizer or breaks one of
# its properties. FUZZ_SECONDS overrides the duration, FUZZ_JOBS the number
# run at once.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: fuzz/run_smoke.sh BUILD_DIR" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
build_dir=$(cd "$1" && pwd)
seconds=${FUZZ_SECONDS:-30}
jobs=${FUZZ_JOBS:-$(nproc)}
targets=(fuzz_decode_reply fuzz_decode6 fuzz_cookie_target fuzz_set_cookie fuzz_netscape_line
  fuzz_download_address fuzz_request_target fuzz_request_framing)

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMO_WERROR=ON -DVELMO_BUILD_FUZZ=ON -DVELMO_BUILD_TESTS=OFF >/dev/null
ninja -C "$build_dir" "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One run in a fresh corpus, with the target's dictionary when it has one;
# the exit status goes to $build_dir/$target.status. Reproducers of a crash
# stay in the build folder, beside the log.
run_target() {
  local target=$1
  local corpus
  corpus=$(mktemp -d)
  local dict=()
  if [ -f "$source_dir/fuzz/$target.dict" ]; then dict=(-dict="$source_dir/fuzz/$target.dict"); fi
  local status=0
  (cd "$corpus" && "$build_dir/bin/$target" -max_total_time="$seconds" -max_len=20000 "${dict[@]}" \
    -artifact_prefix="$build_dir/$target-" -print_final_stats=1 "$corpus") \
    >"$build_dir/$target.log" 2>&1 || status=$?
  rm -rf "$corpus"
  echo "$status" >"$build_dir/$target.status"
}

echo "== ${#targets[@]} targets, ${seconds}s each, up to $jobs at once"
running=0
for target in "${targets[@]}"; do
  rm -f "$build_dir/$target.status"
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait

status=0
for target in "${targets[@]}"; do
  log="$build_dir/$target.log"
  if [ "$(cat "$build_dir/$target.status" 2>/dev/null)" = 0 ]; then
    echo "== $target"
    tail -n 12 "$log"
  else
    cat "$log" >&2
    echo "$target FAILED (log: $log)" >&2
    status=1
  fi
done
exit $status
