#!/usr/bin/env bash
# Builds examples/subproject, a project that takes velmoweb in with
# add_subdirectory, and runs its example client against the velmo-devserver
# it built, on a fresh profile.
# usage: examples/subproject/run.sh WORK_DIR [CMAKE_ARG...]
set -euo pipefail
work=$(realpath -m "$1")
shift
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/examples/run-examples.sh"

rm -rf "$work"
cmake -S "$source_dir/examples/subproject" -B "$work/build" -G Ninja "$@" >/dev/null
ninja -C "$work/build" velmo-example velmo velmo-devserver >/dev/null
run_examples "$work" "$work/build/velmoweb/bin/velmo" "$work/build/velmoweb/bin/velmo-devserver" \
  "$work/build/velmo-example"
