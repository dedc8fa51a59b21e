# What the mingw-w64 toolchain files share: the cross compilers of
# VELMO_MINGW_TRIPLE, which the including file sets with
# CMAKE_SYSTEM_PROCESSOR, and Wine to run what they build.
set(CMAKE_SYSTEM_NAME Windows)

# The posix-thread flavour: its libstdc++ implements std::thread, std::mutex
# and std::call_once on winpthreads (the win32 flavour of GCC 12 has none).
set(CMAKE_C_COMPILER ${VELMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthreads are linked into every program and DLL, so
# that each needs only the system's own DLLs (kernel32, msvcrt, ...) and
# nothing has to be copied beside it.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
endforeach()

# Programs run under Wine, in a prefix of the build folder's own that the
# wrapper makes on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine-prefix)
