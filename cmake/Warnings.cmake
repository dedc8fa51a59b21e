# velmo_warnings: the project's compiler warnings, by compiler. Each target of
# the project links it PRIVATE, so that a project that embeds the tree keeps
# its own warning settings.
add_library(velmo_warnings INTERFACE)
if(MSVC)
  target_compile_options(velmo_warnings INTERFACE /W4 $<$<BOOL:${VELMO_WERROR}>:/WX>)
else()
  target_compile_options(velmo_warnings INTERFACE -Wall -Wextra -Wpedantic
    $<$<BOOL:${VELMO_WERROR}>:-Werror>)
endif()

# velmo_library_code(TARGET [VISIBLE]): the settings of every target of the
# library's own code: the warnings, the tree's root for its headers, and
# hidden symbols where the compiler has them (each shared library exports
# what VELMO_API and its version script name). VISIBLE keeps the default
# visibility, for the parts of libvelmo_internal, whose version script alone
# chooses what it exports.
function(velmo_library_code target)
  cmake_parse_arguments(T "VISIBLE" "" "" ${ARGN})
  target_link_libraries(${target} PRIVATE velmo_warnings)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  if(NOT T_VISIBLE)
    set_target_properties(${target} PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
endfunction()
