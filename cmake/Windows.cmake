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

# The two configuration values.
add_library(velmo_configuration STATIC frame/Configuration.cpp)
target_include_directories(velmo_configuration PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_definitions(velmo_configuration PRIVATE
  VELMO_DEFAULT_APP_SERVER_HOST="${VELMO_APP_SERVER_HOST}"
  VELMO_DEFAULT_WEB_BASE="${VELMO_WEB_BASE}")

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
add_library(velmo_shell STATIC platform/shell/ShellLauncherShellExecute.cpp
  platform/shell/CommandLineArgumentWindows.cpp)
target_include_directories(velmo_shell PUBLIC ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform/shell/include)
target_link_libraries(velmo_shell PRIVATE shell32)

# Cookies: WinINet's own store, through InternetSetCookieA and
# InternetGetCookieA (the Linux store's jar, limits and file are curl's).
add_library(velmo_cookies STATIC platform/cookies/CookieStoreWinInet.cpp
  platform/cookies/CookieErrorsWinInet.cpp)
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
  platform/http/HttpRequestWinInet.cpp
  platform/http/WinInetStatusCallback.cpp)
target_include_directories(velmo_http PUBLIC ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform/http/include ${PROJECT_SOURCE_DIR}/platform/wininet/include)
target_link_libraries(velmo_http PUBLIC Threads::Threads PRIVATE wininet ws2_32)

# Page advice for large response bodies: MEM_RESET for the pages given back.
add_library(velmo_memory STATIC platform/memory/BodyPagesVirtualAlloc.cpp)
target_include_directories(velmo_memory PUBLIC ${PROJECT_SOURCE_DIR}
  ${PROJECT_SOURCE_DIR}/platform/memory/include)

# The system's own code (frame/, exchange/, weblinks/) on the Windows
# backends, behind the same fence as on Linux: it sees the platform only
# through the services' interface folders. The thread number is
# GetCurrentThreadId.
include(cmake/CoreFence.cmake)
add_library(velmoweb_core STATIC
  frame/LibraryFrame.cpp frame/ThreadNumberWindows.cpp
  frame/ExceptionBoundary.cpp frame/BufferRelease.cpp
  exchange/IdentityStore.cpp exchange/Transfer.cpp exchange/SessionTable.cpp
  exchange/RequestUrl.cpp exchange/RequestExchange.cpp exchange/ServerRequests.cpp
  weblinks/VelmoWeb.cpp weblinks/UrlBuilding.cpp weblinks/UrlTags.cpp weblinks/OpenUrl.cpp
  weblinks/PageNavigation.cpp weblinks/ContentAndCookies.cpp weblinks/AffiliateCookie.cpp)
velmo_core_code(velmoweb_core)
target_compile_definitions(velmoweb_core PRIVATE VELMO_BUILDING_LIBRARY)
target_link_libraries(velmoweb_core PUBLIC velmo_protocol velmo_configuration velmo_http
  velmo_cookies velmo_cache velmo_shell velmo_memory nvutils)

# velmoweb.dll (import library libvelmoweb.dll.a): the whole core, of which
# VELMO_API (dllexport while it is built) exports the eight C functions and
# CVelmoWeb, and nothing else, with attach and detach in its DllMain. The
# platform services are linked in; the settings store is nvutils.dll's.
add_library(velmoweb SHARED frame/LibraryAttachDllMain.cpp)
add_library(VelmoWeb::velmoweb ALIAS velmoweb)
velmo_core_code(velmoweb)
target_include_directories(velmoweb INTERFACE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(velmoweb PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,velmoweb_core>"
  PUBLIC nvutils)
set_target_properties(velmoweb PROPERTIES PREFIX "")
# velmoweb.def beside the import library, from which other toolchains make
# their own (lib /def:velmoweb.def /machine:x64): the linker's exports, with
# the LIBRARY line it does not write.
set(velmoweb_linker_def ${CMAKE_CURRENT_BINARY_DIR}/velmoweb-exports.def)
target_link_options(velmoweb PRIVATE "LINKER:--output-def,${velmoweb_linker_def}")
add_custom_command(TARGET velmoweb POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DLINKER_DEF=${velmoweb_linker_def}
    -DDEF=${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/velmoweb.def -DDLL_NAME=$<TARGET_FILE_NAME:velmoweb>
    -P ${PROJECT_SOURCE_DIR}/cmake/WriteDefLibraryLine.cmake
  VERBATIM)

# velmo.exe: the command-line client. It calls the library through
# velmoweb.dll's exports and the settings store through nvutils.dll. What
# else it shows (the codec, the configuration, the cookie store) it takes
# from the same built libraries as the DLL: nothing of them is state that
# must exist once per process on Windows (see docs/windows.md).
add_executable(velmo tools/velmo/main.cpp tools/velmo/Commands.cpp tools/velmo/Command.cpp
  tools/velmo/CmdIdentity.cpp tools/velmo/CmdSettings.cpp tools/velmo/CmdExplain.cpp
  tools/velmo/CmdCodec.cpp tools/velmo/CmdRequests.cpp tools/velmo/CmdGet.cpp
  tools/velmo/CmdDownload.cpp tools/velmo/CmdCookies.cpp tools/velmo/CmdOpen.cpp)
target_include_directories(velmo PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
target_compile_definitions(velmo PRIVATE VELMO_VERSION="${PROJECT_VERSION}")
target_link_libraries(velmo PRIVATE velmoweb nvutils velmo_protocol velmo_configuration velmo_cookies)

if(VELMO_BUILD_TESTS)
  include(cmake/WindowsTests.cmake)
endif()
