#!/usr/bin/env bash
# Builds the libFuzzer targets with Debian's clang into the build folder given
# as $1 and runs each for about 30 seconds, up to nproc of them at once; exits
# non-zero when a target crashes, leaks, trips a sanitizer or breaks one of
# its properties. FUZZ_SECONDS overrides the duration, FUZZ_JOBS the number
# run at once. Each target fuzzes from a copy of its kept inputs in the build
# folder ($1/corpus/<target>/), which keeps what the runs find until
# fuzz/merge_corpus.sh merges it into the tree.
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

source "$source_dir/fuzz/fuzz-build.sh"
fuzz_build "$source_dir" "$build_dir"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# One run from the build folder's copy of the target's inputs, with its
# dictionary when it has one; the exit status goes to
# $build_dir/fuzz_$target.status. Reproducers of a crash stay in the build
# folder, beside the log: once fixed, one goes into fuzz/corpus/<target>/
# with its fix.
run_target() {
  local target=$1
  local program=$build_dir/bin/fuzz_$target
  local corpus=$build_dir/corpus/$target
  mkdir -p "$corpus"
  cp -r "$source_dir/fuzz/corpus/$target/." "$corpus/"
  local dict=()
  if [ -f "$source_dir/fuzz/fuzz_$target.dict" ]; then dict=(-dict="$source_dir/fuzz/fuzz_$target.dict"); fi
  local status=0
  (cd "$build_dir" && "$program" -max_total_time="$seconds" -max_len=20000 "${dict[@]}" \
    -artifact_prefix="$build_dir/fuzz_$target-" -print_final_stats=1 "$corpus") \
    >"$build_dir/fuzz_$target.log" 2>&1 || status=$?
  echo "$status" >"$build_dir/fuzz_$target.status"
}

echo "== ${#targets[@]} targets, ${seconds}s each, up to $jobs at once"
running=0
for target in "${targets[@]}"; do
  rm -f "$build_dir/fuzz_$target.status"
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
  log="$build_dir/fuzz_$target.log"
  if [ "$(cat "$build_dir/fuzz_$target.status" 2>/dev/null)" = 0 ]; then
    echo "== $target"
    tail -n 12 "$log"
  else
    cat "$log" >&2
    echo "$target FAILED (log: $log)" >&2
    status=1
  fi
done
exit $status
