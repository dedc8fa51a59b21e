#!/usr/bin/env bash
# Installs a build of velmoweb into a prefix, builds the example client
# against the installed package twice (find_package and pkg-config), and runs
# both against a local velmo-devserver on a fresh profile.
# usage: examples/run.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(realpath -m "$2")
source_dir=$(cd "$(dirname "$0")/.." && pwd)

rm -rf "$work"
mkdir -p "$work/profile/content"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== example built with find_package(VelmoWeb)"
cmake -S "$source_dir/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
ninja -C "$work/cmake-build" >/dev/null

echo "== example built with pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/pkgconfig-example" "$source_dir/examples/client.cpp" \
  $(pkg-config --cflags --libs velmoweb) -pthread -Wl,-rpath,"$(pkg-config --variable=libdir velmoweb)"

export HOME="$work/profile" XDG_CONFIG_HOME="$work/profile/config" \
  XDG_DATA_HOME="$work/profile/data" XDG_CACHE_HOME="$work/profile/cache"
echo "item twelve" > "$work/profile/content/12"
"$prefix/bin/velmo" settings set global WebBrowser /bin/true >/dev/null

"$prefix/bin/velmo-devserver" --content-dir "$work/profile/content" \
  > "$work/devserver.address" 2> "$work/devserver.log" &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [ -s "$work/devserver.address" ] && break
  sleep 0.05
done
address=$(head -n 1 "$work/devserver.address")
[ -n "$address" ] || { echo "velmo-devserver did not start"; cat "$work/devserver.log"; exit 1; }
export http_proxy="http://$address" VELMO_WEB_BASE="http://$address"
unset no_proxy NO_PROXY

for example in "$work/cmake-build/velmo-example" "$work/pkgconfig-example"; do
  echo "== $example"
  "$example" "www.norvane.example/slow.asp?ms=20000"
done
