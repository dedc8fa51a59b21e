# What the Windows build alone needs, cross-built with mingw-w64
# (cmake/toolchains/mingw-w64-x86_64.cmake; the toolchain file also makes
# CTest run the programs under Wine). Every target is defined by its own
# folder for both platforms; attach and detach are velmoweb.dll's DllMain
# (frame/), and velmo_shared_library (cmake/SharedLibraries.cmake) names the
# DLLs and writes velmoweb.def.

if(VELMO_SANITIZE)
  message(FATAL_ERROR "VELMO_SANITIZE: mingw-w64 has no sanitizer runtimes; "
                      "run the sanitizers on the Linux build")
endif()
if(VELMO_BUILD_FUZZ)
  message(FATAL_ERROR "VELMO_BUILD_FUZZ: libFuzzer is clang's; run the fuzz targets on Linux")
endif()
