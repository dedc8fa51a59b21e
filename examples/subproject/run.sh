#!/usr/bin/env bash
# Builds examples/subproject, a project that takes velmoweb in with
# add_subdirectory, and runs its example client against the velmo-devserver
# it built, on a fresh profile. First it checks what a subproject gets by
# default: the library alone, no programs, and nothing in the parent's install.
# usage: examples/subproject/run.sh WORK_DIR [CMAKE_ARG...]
set -euo pipefail
work=$(realpath -m "$1")
shift
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
source "$source_dir/examples/run-examples.sh"

rm -rf "$work"
cmake -S "$source_dir/examples/subproject" -B "$work/default" -G Ninja "$@" >/dev/null
if ninja -C "$work/default" -t targets all | grep -qE '^(velmo|velmo-devserver):'; then
  echo "a subproject builds the velmo programs by default"
  exit 1
fi
ninja -C "$work/default" velmo-example >/dev/null
DESTDIR="$work/default-install" cmake --install "$work/default" >/dev/null
if [ -n "$(find "$work/default-install" -type f 2>/dev/null)" ]; then
  echo "a subproject adds files to the parent's install:"
  find "$work/default-install" -type f
  exit 1
fi

cmake -S "$source_dir/examples/subproject" -B "$work/build" -G Ninja -DVELMO_BUILD_TOOLS=ON \
  "$@" >/dev/null
ninja -C "$work/build" velmo-example velmo velmo-devserver >/dev/null
run_examples "$work" "$work/build/velmoweb/bin/velmo" "$work/build/velmoweb/bin/velmo-devserver" \
  "$work/build/velmo-example"
