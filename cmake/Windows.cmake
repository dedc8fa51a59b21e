# The Windows build, cross-built with mingw-w64
# (cmake/toolchains/mingw-w64-x86_64.cmake): the parts that run on Windows so
# far and their tests, which CTest runs under Wine through the toolchain's
# emulator. Included from the top-level CMakeLists.txt in place of the Linux
# build.

if(VELMO_SANITIZE)
  message(FATAL_ERROR "VELMO_SANITIZE: mingw-w64 has no sanitizer runtimes; "
                      "run the sanitizers on the Linux build")
endif()

find_package(Threads REQUIRED)

# The protocol pieces: checksum, alphabet, scramble, 6-bit text and messages.
add_library(velmo_protocol STATIC
  frame/CodecAlphabet.cpp
  exchange/Checksum.cpp
  exchange/Scramble.cpp
  exchange/Encode6.cpp
  exchange/Codec.cpp)
target_include_directories(velmo_protocol PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(velmo_protocol PUBLIC Threads::Threads)

# The request address and the two configuration values it reads.
add_library(velmoweb_core STATIC exchange/RequestUrl.cpp frame/Configuration.cpp)
target_compile_definitions(velmoweb_core PRIVATE VELMO_BUILDING_LIBRARY
  VELMO_DEFAULT_APP_SERVER_HOST="${VELMO_APP_SERVER_HOST}"
  VELMO_DEFAULT_WEB_BASE="${VELMO_WEB_BASE}")
target_link_libraries(velmoweb_core PUBLIC velmo_protocol)

if(NOT VELMO_BUILD_TESTS)
  return()
endif()
enable_testing()

# GoogleTest from its sources (Debian's googletest package), built with the
# cross compilers. Its own warnings are not this project's to fix.
set(VELMO_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
if(NOT EXISTS ${VELMO_GTEST_SOURCE_DIR}/googletest/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${VELMO_GTEST_SOURCE_DIR}; "
                      "scripts/install-deps.sh installs them")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELMO_GTEST_SOURCE_DIR}/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(target gtest gtest_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS -w)
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set_property(TARGET ${target} PROPERTY INTERFACE_SYSTEM_INCLUDE_DIRECTORIES ${includes})
endforeach()

include(GoogleTest)

# velmo_windows_test(NAME SOURCES ... [LIBS ...]): a unit test program run
# under Wine.
function(velmo_windows_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE gtest_main ${T_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  gtest_discover_tests(${name} PROPERTIES LABELS unit DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
endfunction()

velmo_windows_test(checksum_test SOURCES tests/unit/identity/ChecksumTest.cpp LIBS velmo_protocol)
velmo_windows_test(codec_test SOURCES tests/unit/codec/BuildingBlocksTest.cpp
  tests/unit/codec/MessageTest.cpp tests/unit/codec/ProtocolDocumentTest.cpp LIBS velmoweb_core)
target_compile_definitions(codec_test PRIVATE VELMO_PROTOCOL_DOC="${CMAKE_SOURCE_DIR}/docs/protocol.md")
