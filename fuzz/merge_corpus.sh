#!/usr/bin/env bash
# Merges into the tree's kept inputs (fuzz/corpus/<target>/) the inputs that
# fuzz/run_smoke.sh found in the build folder given as $1 and that reach
# code the kept ones do not (libFuzzer's -merge=1), for every target or for
# those named after it. For a developer to run when a smoke run found
# something worth keeping; the result is a change to commit like any other.
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: fuzz/merge_corpus.sh BUILD_DIR [TARGET...]" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "$1" && pwd)
shift

source "$source_dir/fuzz/fuzz-build.sh"
fuzz_build "$source_dir" "$build_dir" >/dev/null
if [ $# -gt 0 ]; then targets=("$@"); fi

export ASAN_OPTIONS=detect_leaks=1
for target in "${targets[@]}"; do
  found=$build_dir/corpus/$target
  kept=$source_dir/fuzz/corpus/$target
  if [ ! -d "$found" ]; then
    echo "== $target: no inputs in $found (run fuzz/run_smoke.sh first)"
    continue
  fi
  before=$(find "$kept" -type f | wc -l)
  (cd "$build_dir" && "$build_dir/bin/fuzz_$target" -merge=1 "$kept" "$found") \
    >"$build_dir/fuzz_$target.merge.log" 2>&1
  echo "== $target: $(($(find "$kept" -type f | wc -l) - before)) inputs added to fuzz/corpus/$target"
done
