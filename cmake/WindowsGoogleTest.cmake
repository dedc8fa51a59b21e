# GoogleTest for the Windows build, from its sources (Debian's googletest
# package), built with the cross compilers, under the names find_package(GTest)
# gives on Linux (GTest::gtest, GTest::gtest_main, which its own CMake
# defines). Its own warnings are not this project's to fix.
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
