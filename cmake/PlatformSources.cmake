# velmo_platform_sources(TARGET [COMMON src...] [LINUX src...]
#                        [WINDOWS src...]): adds to TARGET the sources of
# every platform and those of the platform being built, so that a folder
# names all its files, for both platforms, in one place.
function(velmo_platform_sources target)
  cmake_parse_arguments(T "" "" "COMMON;LINUX;WINDOWS" ${ARGN})
  if(WIN32)
    target_sources(${target} PRIVATE ${T_COMMON} ${T_WINDOWS})
  else()
    target_sources(${target} PRIVATE ${T_COMMON} ${T_LINUX})
  endif()
endfunction()
