# Cross-builds velmoweb for 64-bit Windows with mingw-w64 and runs the built
# programs under Wine. Use: cmake -S . -B build-windows -G Ninja
#   -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELMO_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
