# The project's shared libraries, on each platform the way its loader and
# linker expect them.
#
# Linux: a SONAME and a version, a version script that names what a library
# exports, and --no-undefined, which makes a missing symbol an error when the
# library is linked rather than when it is loaded (each used where the linker
# takes it).
# Windows: NAME.dll beside the programs with its import library libNAME.dll.a;
# what a DLL exports is what its sources mark __declspec(dllexport).
if(NOT WIN32)
  include(CheckLinkerFlag)
  set(velmo_check_map ${PROJECT_BINARY_DIR}/CMakeFiles/velmo-check.map)
  file(CONFIGURE OUTPUT ${velmo_check_map} CONTENT "{ global: main; local: *; };\n")
  check_linker_flag(CXX "LINKER:--version-script=${velmo_check_map}" VELMO_LINKER_VERSION_SCRIPT)
  check_linker_flag(CXX "LINKER:--no-undefined" VELMO_LINKER_NO_UNDEFINED)
endif()

# velmo_shared_library(TARGET [VERSION V] [EXPORTS MAP] [DEF]): the shared
# library TARGET links only when all it calls is found. On Linux it carries
# version V (the project's by default) and SONAME .1, and exports only what
# the version script MAP names; on Windows DEF writes TARGET.def beside its
# import library, from which other toolchains make their own
# (lib /def:TARGET.def /machine:x64).
function(velmo_shared_library target)
  cmake_parse_arguments(T "DEF" "VERSION;EXPORTS" "" ${ARGN})
  if(WIN32)
    set_target_properties(${target} PROPERTIES PREFIX "")
    if(T_DEF)
      # The linker's exports, with the LIBRARY line it does not write.
      set(linker_def ${CMAKE_CURRENT_BINARY_DIR}/${target}-exports.def)
      target_link_options(${target} PRIVATE "LINKER:--output-def,${linker_def}")
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DLINKER_DEF=${linker_def}
          -DDEF=${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/${target}.def -DDLL_NAME=$<TARGET_FILE_NAME:${target}>
          -P ${PROJECT_SOURCE_DIR}/cmake/WriteDefLibraryLine.cmake
        VERBATIM)
    endif()
    return()
  endif()
  if(NOT T_VERSION)
    set(T_VERSION ${PROJECT_VERSION})
  endif()
  set_target_properties(${target} PROPERTIES VERSION ${T_VERSION} SOVERSION 1)
  if(T_EXPORTS AND VELMO_LINKER_VERSION_SCRIPT)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${T_EXPORTS}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${T_EXPORTS})
  endif()
  if(VELMO_LINKER_NO_UNDEFINED)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()
