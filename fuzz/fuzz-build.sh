# Sourced by the fuzz scripts: fuzz_build SOURCE_DIR BUILD_DIR configures the
# fuzz configuration with Debian's clang, builds every fuzz target of
# fuzz/CMakeLists.txt and sets `targets` to their names, as the build lists
# them in fuzz-targets.txt.
fuzz_build() {
  local source_dir=$1 build_dir=$2
  CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_WERROR=ON -DVELMO_BUILD_FUZZ=ON \
    -DVELMO_BUILD_TESTS=OFF >/dev/null
  mapfile -t targets <"$build_dir/fuzz-targets.txt"
  ninja -C "$build_dir" "${targets[@]/#/fuzz_}"
}
