# Cross-builds velmoweb for 32-bit Windows with mingw-w64 and runs the built
# programs under 32-bit Wine (Debian's wine32:i386 beside wine64). Use:
#   cmake -S . -B build-windows32 -G Ninja
#   -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VELMO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
