# The Windows suite, run by CTest under Wine through the toolchain's emulator.
# Included from cmake/Windows.cmake when the tests are built.
enable_testing()

# GoogleTest from its sources (Debian's googletest package), built with the
# cross compilers. Its own warnings are not this project's to fix.
set(VELMO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
if(NOT EXISTS ${VELMO_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${VELMO_GTEST_SOURCE_DIR}; "
                      "scripts/install-deps.sh installs them")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELMO_GTEST_SOURCE_DIR}/googletest ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -w)
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set_property(TARGET ${target} PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${includes})
endforeach()

include(GoogleTest)

# velmo_windows_test(NAME SOURCES ... [LIBS ...] [PROPERTIES ...]): a unit
# test program run under Wine; PROPERTIES are added to each of its tests.
function(velmo_windows_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit ${T_PROPERTIES})
endfunction()

# Test fixtures of the Windows tests: the registry store, child processes,
# named events, temporary folders, the recording browser and the address of
# the fixture's velmo-devserver.
add_library(velmo_windows_test_support STATIC
  tests/support/windows/DevServerFixture.cpp
  tests/support/windows/RegistryStore.cpp
  tests/support/windows/WindowsProcess.cpp
  tests/support/windows/RecordingBrowser.cpp)
target_include_directories(velmo_windows_test_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velmo_windows_test_support PUBLIC velmo_shell advapi32)

add_executable(recording_browser tests/support/windows/recording_browser.cpp)
target_link_libraries(recording_browser PRIVATE shell32)
add_executable(settings_update_tool tests/support/windows/settings_update_tool.cpp)
target_link_libraries(settings_update_tool PRIVATE nvutils)

velmo_windows_test(checksum_test SOURCES tests/unit/identity/ChecksumTest.cpp LIBS velmo_protocol)
velmo_windows_test(codec_first_use_test SOURCES tests/unit/codec/FirstUseTest.cpp LIBS velmo_protocol)
velmo_windows_test(codec_test SOURCES tests/unit/codec/BuildingBlocksTest.cpp
  tests/unit/codec/MessageTest.cpp tests/unit/codec/ProtocolDocumentTest.cpp LIBS velmoweb_core)
target_compile_definitions(codec_test PRIVATE VELMO_PROTOCOL_DOC="${PROJECT_SOURCE_DIR}/docs/protocol.md")

# Every test of the settings store works on the one HKEY_CURRENT_USER of the
# Wine prefix, which the tests empty and fill: they run one at a time.
velmo_windows_test(nvutils_test SOURCES tests/unit/nvutils/SettingsRegistryTest.cpp
  tests/unit/nvutils/SettingsRegistryUpdateTest.cpp
  LIBS nvutils velmo_protocol velmo_windows_test_support
  PROPERTIES RESOURCE_LOCK norvane-settings-registry)
add_dependencies(nvutils_test settings_update_tool)

velmo_windows_test(shell_test SOURCES tests/unit/shell/CommandLineArgumentWindowsTest.cpp
  tests/unit/shell/ShellLauncherShellExecuteTest.cpp LIBS velmo_shell velmo_windows_test_support shell32)
add_dependencies(shell_test recording_browser)

# nvutils.dll exports the classes of libnvutils.so.1 and nothing else, read
# from its export table on the build machine.
add_test(NAME nvutils_exports COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
  -DDLL=$<TARGET_FILE:nvutils> -DEXPECTED=${PROJECT_SOURCE_DIR}/tests/unit/nvutils/nvutils-dll.exports
  -P ${PROJECT_SOURCE_DIR}/tests/support/windows/CheckDllExports.cmake)
set_tests_properties(nvutils_exports PROPERTIES LABELS unit)

velmo_windows_test(request_rules_test SOURCES tests/unit/transfer/RedirectRuleTest.cpp LIBS velmo_http)

# The contract suites of the services, shared with the Linux build.
add_subdirectory(tests/contract)

velmo_windows_test(http_wininet_test SOURCES tests/integration/windows/HttpRequestWinInetTest.cpp
  LIBS velmo_http velmo_contract_support PROPERTIES LABELS integration)

# The tests that need a web server talk to a Linux velmo-devserver (from a
# Linux build of this tree) over the loopback network that Wine programs
# share with the host: a fixture starts it on a free port before them and
# stops it after. VELMO_TEST_DEVSERVER_FOLDER names the fixture's folder, as
# a Windows path (Wine's drive Z: is the host's root): the programs read the
# server's address from its file "address" and put what they download into
# its folder "content" (tests/support/windows/DevServerFixture.h).
# scripts/test-windows.sh builds the server on the Linux side and names it
# here.
set(VELMO_LINUX_DEVSERVER "" CACHE FILEPATH
  "A Linux velmo-devserver for the Windows tests that need a web server")
if(VELMO_LINUX_DEVSERVER)
  set(devserver_folder ${PROJECT_BINARY_DIR}/devserver-fixture)
  set(devserver_fixture ${PROJECT_SOURCE_DIR}/tests/support/windows/devserver-fixture.sh)
  add_test(NAME devserver_start COMMAND ${devserver_fixture} start ${VELMO_LINUX_DEVSERVER} ${devserver_folder})
  add_test(NAME devserver_stop COMMAND ${devserver_fixture} stop ${devserver_folder})
  set_tests_properties(devserver_start PROPERTIES FIXTURES_SETUP devserver LABELS integration)
  set_tests_properties(devserver_stop PROPERTIES FIXTURES_CLEANUP devserver LABELS integration)
  set(devserver_test_properties FIXTURES_REQUIRED devserver
    ENVIRONMENT VELMO_TEST_DEVSERVER_FOLDER=Z:${devserver_folder})

  velmo_windows_test(cache_test SOURCES tests/unit/cache/CacheDownloadUrlmonTest.cpp
    LIBS velmo_cache velmo_windows_test_support shell32 wininet ws2_32
    PROPERTIES ${devserver_test_properties})
else()
  message(STATUS "VELMO_LINUX_DEVSERVER not set: the Windows tests that need a web server are left out")
endif()

# ---- Tests through velmoweb.dll ---------------------------------------------
# The library as a client loads it: the C functions and CVelmoWeb through the
# DLL's exports, against the scripted server of tests/support (in the test
# process, on Winsock) and the fixture's velmo-devserver, both reached as the
# http_proxy. Where the behaviour is the same as on Linux, the sources are
# shared with the Linux tests.

# The scripted server of the Linux tests on Winsock.
add_library(velmo_windows_scripted_server STATIC
  tests/support/ScriptedServer.cpp tests/support/ServerSocketWinsock.cpp)
target_include_directories(velmo_windows_scripted_server PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(velmo_windows_scripted_server PUBLIC Threads::Threads ws2_32)

# What a cancel, the body limit and an unload cost while a large body streams,
# and what a storm of cancels leaves behind, beside their baselines:
# benchmarks run by hand (bench/windows/run-close-bench.sh), not tests. The
# first loads velmoweb.dll itself.
add_executable(transfer_close_bench bench/windows/TransferCloseBench.cpp)
target_link_libraries(transfer_close_bench PRIVATE velmo_windows_scripted_server)
add_dependencies(transfer_close_bench velmoweb)
add_executable(transfer_cancel_storm_bench bench/windows/CancelStormBench.cpp)
target_include_directories(transfer_cancel_storm_bench PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(transfer_cancel_storm_bench PRIVATE velmoweb psapi)

# Transfers and cancels need no settings: these tests run in parallel.
velmo_windows_test(velmoweb_transfer_test SOURCES tests/integration/TransferCancelTest.cpp
  tests/integration/TransferBadResponseTest.cpp tests/integration/windows/DllTransferTest.cpp
  LIBS velmoweb velmo_windows_scripted_server
  PROPERTIES LABELS integration TIMEOUT 120)

# velmoweb.dll loaded with LoadLibrary and unloaded with FreeLibrary, round
# after round: the test program does not link it. It empties the registry
# store, so it takes the registry's lock.
velmo_windows_test(library_reload_test SOURCES tests/integration/LibraryReloadTest.cpp
  LIBS velmo_windows_scripted_server velmo_windows_test_support
  PROPERTIES LABELS integration TIMEOUT 120 RESOURCE_LOCK norvane-settings-registry)
add_dependencies(library_reload_test velmoweb)

# The identity, the requests and CVelmoWeb work on the one HKEY_CURRENT_USER
# of the prefix, and some on the fixture's velmo-devserver.
if(VELMO_LINUX_DEVSERVER)
  add_library(velmo_windows_protocol_messages STATIC tests/support/ProtocolMessages.cpp)
  target_link_libraries(velmo_windows_protocol_messages PUBLIC velmo_protocol)
  velmo_windows_test(velmoweb_dll_test SOURCES tests/integration/windows/DllIdentityTest.cpp
    tests/integration/windows/DllExchangeTest.cpp tests/integration/windows/DllWebLinksTest.cpp
    LIBS velmoweb nvutils velmo_windows_scripted_server velmo_windows_protocol_messages
      velmo_windows_test_support wininet shell32
    PROPERTIES LABELS integration TIMEOUT 120 RESOURCE_LOCK norvane-settings-registry
      ${devserver_test_properties})
  add_dependencies(velmoweb_dll_test recording_browser)
endif()

# ---- velmoweb.dll and velmo.exe ---------------------------------------------

# velmoweb.dll exports the eight C functions and CVelmoWeb and nothing else,
# read from its export table on the build machine.
add_test(NAME velmoweb_exports COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
  -DDLL=$<TARGET_FILE:velmoweb> -DEXPECTED=${PROJECT_SOURCE_DIR}/tests/unit/frame/velmoweb-dll.exports
  -P ${PROJECT_SOURCE_DIR}/tests/support/windows/CheckDllExports.cmake)
set_tests_properties(velmoweb_exports PROPERTIES LABELS unit)

# velmo.exe as a user runs it under Wine: scripts of tests/e2e/windows, each
# given the toolchain's emulator and the program, then its own arguments.
# Those that use the settings share the prefix's HKEY_CURRENT_USER with the
# store's tests.
function(velmo_windows_cli_test name script)
  cmake_parse_arguments(T "" "" "ARGS;PROPERTIES" ${ARGN})
  add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/e2e/windows/${script}
    ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:velmo> ${T_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS e2e ${T_PROPERTIES})
endfunction()

velmo_windows_cli_test(cli_identity cli-identity.sh
  PROPERTIES RESOURCE_LOCK norvane-settings-registry)

# The message texts of velmo.exe against those of a Linux velmo from a Linux
# build of this tree, which scripts/test-windows.sh builds and names here.
set(VELMO_LINUX_VELMO "" CACHE FILEPATH "A Linux velmo for the Windows tests that compare with it")
if(VELMO_LINUX_VELMO)
  velmo_windows_cli_test(cli_codec cli-codec.sh ARGS ${VELMO_LINUX_VELMO})
else()
  message(STATUS "VELMO_LINUX_VELMO not set: velmo.exe's texts are not compared with the Linux velmo's")
endif()

# Through http_proxy to the devserver fixture's server.
if(VELMO_LINUX_DEVSERVER)
  velmo_windows_cli_test(cli_server cli-server.sh ARGS ${devserver_folder}/address
    PROPERTIES FIXTURES_REQUIRED devserver RESOURCE_LOCK norvane-settings-registry)
  velmo_windows_cli_test(cli_get cli-get.sh ARGS ${devserver_folder}/address ${devserver_folder}/content
    PROPERTIES FIXTURES_REQUIRED devserver)
  velmo_windows_cli_test(cli_web cli-web.sh ARGS ${devserver_folder}/address ${devserver_folder}/content
    PROPERTIES FIXTURES_REQUIRED devserver RESOURCE_LOCK norvane-settings-registry)
endif()
