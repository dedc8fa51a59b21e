#!/usr/bin/env bash
# Installs a build of velmoweb into a prefix, builds the example client
# against the installed package twice (find_package and pkg-config), and runs
# both against a local velmo-devserver on a fresh profile.
# usage: examples/run.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$(realpath "$1")
work=$(realpath -m "$2")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
source "$source_dir/examples/run-examples.sh"

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

echo "== one version in the header, the CMake package, velmoweb.pc and velmo --version"
version=$(sed -n 's/^#define VELMOWEB_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/velmo/Version.h")
package_version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$prefix"/lib*/cmake/VelmoWeb/VelmoWebConfigVersion.cmake)
pc_version=$(PKG_CONFIG_PATH=$(echo "$prefix"/lib*/pkgconfig) pkg-config --modversion velmoweb)
cli_version=$("$prefix/bin/velmo" --version)
if [ -z "$version" ] || [ "$package_version" != "$version" ] || [ "$pc_version" != "$version" ] ||
  [ "$cli_version" != "velmo (velmoweb) $version" ]; then
  echo "versions differ: Version.h '$version', CMake package '$package_version'," \
    "velmoweb.pc '$pc_version', velmo '$cli_version'" >&2
  exit 1
fi
echo "  $version"

echo "== example built with find_package(VelmoWeb)"
cmake -S "$source_dir/examples" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
ninja -C "$work/cmake-build" >/dev/null

echo "== example built with pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -std=c++17 -o "$work/pkgconfig-example" "$source_dir/examples/client.cpp" \
  $(pkg-config --cflags --libs velmoweb) -pthread -Wl,-rpath,"$(pkg-config --variable=libdir velmoweb)"

run_examples "$work" "$prefix/bin/velmo" "$prefix/bin/velmo-devserver" \
  "$work/cmake-build/velmo-example" "$work/pkgconfig-example"
