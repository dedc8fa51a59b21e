#!/usr/bin/env bash
# The demo: builds velmoweb, then shows its services on a fresh profile.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh demo  # only what building and the demo need

build=${VELMO_DEMO_BUILD:-build-demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMO_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" >/dev/null
velmo="$build/bin/velmo"

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
export HOME="$profile" XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" \
  XDG_CACHE_HOME="$profile/cache"

step() { printf '\n$ %s\n' "$*"; "$@" || true; }

echo "== Identity values on a fresh profile ($profile)"
step "$velmo" id
step "$velmo" id set 1234
step "$velmo" id
step "$velmo" counter set 0
step "$velmo" settings list
step "$velmo" explain 0x800415EE

# Each part starts its own velmo-devserver in a profile of its own.
scripts/demo-exchange.sh "$build"
scripts/demo-web.sh "$build"
scripts/demo-web-content.sh "$build"
