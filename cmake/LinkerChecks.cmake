# What the linker offers the shared libraries, each used where the linker
# takes it: a version script, which names what a library exports, and
# --no-undefined, which makes a missing symbol an error when the library is
# linked rather than when it is loaded.
include(CheckLinkerFlag)
set(velmo_check_map ${PROJECT_BINARY_DIR}/CMakeFiles/velmo-check.map)
file(CONFIGURE OUTPUT ${velmo_check_map} CONTENT "{ global: main; local: *; };\n")
check_linker_flag(CXX "LINKER:--version-script=${velmo_check_map}" VELMO_LINKER_VERSION_SCRIPT)
check_linker_flag(CXX "LINKER:--no-undefined" VELMO_LINKER_NO_UNDEFINED)

# velmo_link_complete(TARGET): the shared library TARGET links only when all
# it calls is found.
function(velmo_link_complete target)
  if(VELMO_LINKER_NO_UNDEFINED)
    target_link_options(${target} PRIVATE "LINKER:--no-undefined")
  endif()
endfunction()

# velmo_export_only(TARGET MAP): the shared library TARGET exports what the
# version script MAP names, and links only when all it calls is found.
function(velmo_export_only target map)
  if(VELMO_LINKER_VERSION_SCRIPT)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
  velmo_link_complete(${target})
endfunction()
