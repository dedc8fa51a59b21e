# The Windows build, cross-built with mingw-w64
# (cmake/toolchains/mingw-w64-x86_64.cmake): the parts that run on Windows so
# far and their tests, which CTest runs under Wine through the toolchain's
# emulator. Included from the top-level CMakeLists.txt in place of the Linux
# build.

if(VELMO_SANITIZE)
  message(FATAL_ERROR "VELMO_SANITIZE: mingw-w64 has no sanitizer runtimes; "
                      "run the sanitizers on the Linux build")
endif()

# The project's warnings on every target of this build.
add_compile_options($<TARGET_PROPERTY:velmo_warnings,INTERFACE_COMPILE_OPTIONS>)

find_package(Threads REQUIRED)

# The protocol pieces: checksum, alphabet, scramble, 6-bit text and messages.
add_library(velmo_protocol STATIC
  frame/CodecAlphabet.cpp
  exchange/Checksum.cpp
  exchange/Scramble.cpp
  exchange/Encode6.cpp
  exchange/Codec.cpp)
target_include_directories(velmo_protocol PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(velmo_protocol PUBLIC Threads::Threads)

# The request address and the two configuration values it reads.
add_library(velmoweb_core STATIC exchange/RequestUrl.cpp frame/Configuration.cpp)
target_compile_definitions(velmoweb_core PRIVATE VELMO_BUILDING_LIBRARY
  VELMO_DEFAULT_APP_SERVER_HOST="${VELMO_APP_SERVER_HOST}"
  VELMO_DEFAULT_WEB_BASE="${VELMO_WEB_BASE}")
target_link_libraries(velmoweb_core PUBLIC velmo_protocol)

# nvutils.dll: the settings store on the registry and the links source, with
# the same exported classes as libnvutils.so.1 (NVUTILS_API is dllexport
# while it is built and dllimport for its users).
add_library(nvutils SHARED nvutils/SettingsRegistry.cpp nvutils/VelmoReg.cpp nvutils/VelmoCustom.cpp)
target_include_directories(nvutils PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(nvutils PRIVATE NVUTILS_BUILDING_LIBRARY
  NVUTILS_DEFAULT_WEB_BASE="${VELMO_WEB_BASE}")
target_link_libraries(nvutils PRIVATE advapi32)
# nvutils.dll beside the programs, with its import library libnvutils.dll.a.
set_target_properties(nvutils PROPERTIES PREFIX "")

# The shell: ShellExecuteA, the address quoted by the command-line rules.
add_library(velmo_shell STATIC platform/shell/ShellLauncherShell.cpp platform/shell/WindowsArgument.cpp)
target_include_directories(velmo_shell PUBLIC ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform/shell/include)
target_link_libraries(velmo_shell PRIVATE shell32)

# Cookies: WinINet's own store, through InternetSetCookieA and
# InternetGetCookieA (the Linux store's jar, limits and file are curl's).
add_library(velmo_cookies STATIC platform/cookies/CookieStoreWinInet.cpp)
target_include_directories(velmo_cookies PUBLIC ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform/cookies/include ${PROJECT_SOURCE_DIR}/platform/wininet/include)
target_link_libraries(velmo_cookies PRIVATE wininet)

# The content cache: urlmon's URLDownloadToCacheFileA into the Internet cache.
add_library(velmo_cache STATIC platform/cache/CacheDownloadUrlmon.cpp)
target_include_directories(velmo_cache PUBLIC ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform/cache/include)
target_link_libraries(velmo_cache PRIVATE urlmon wininet uuid)

# The HTTP client on WinINet in asynchronous mode.
add_library(velmo_http STATIC
  platform/http/RequestRules.cpp
  platform/http/InternetSessionWinInet.cpp
  platform/http/HttpRequestWinInet.cpp)
target_include_directories(velmo_http PUBLIC ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform/http/include ${PROJECT_SOURCE_DIR}/platform/wininet/include)
target_link_libraries(velmo_http PUBLIC Threads::Threads PRIVATE wininet ws2_32)

if(VELMO_BUILD_TESTS)
  include(cmake/WindowsTests.cmake)
endif()
