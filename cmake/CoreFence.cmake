# The core (frame/, exchange/, weblinks/) reaches the platform only through
# the interface folders (platform/<service>/include) of the services it
# calls, VELMO_CORE_SERVICES, the settings provider only through provider/,
# and shares only base/ with the rest of the tree. Its search path for
# headers starts with a folder that holds, for each header the core may not
# use, one of the same name that stops the compile with #error:
# - every header of the libraries behind the backends: libcurl, SQLite,
#   OpenSSL and libpsl on Linux; WinINet, urlmon and the shell on Windows;
# - every header of platform/ outside those interface folders (the backends'
#   private headers, the folders of the backend-only libraries curl/,
#   sqlite/ and xdg/ under both the names they are reached by), and of
#   nvutils/.
# A quoted include is looked up beside the including file before any search
# path, so no folder can fence "../platform/...": velmo_core_code also
# checks, before the core compiles, that no core file includes through "..".
set(VELMO_CORE_SERVICES http cookies cache shell memory diagnostics)
set(VELMO_CORE_FENCE ${PROJECT_BINARY_DIR}/core-fence)
file(REMOVE_RECURSE ${VELMO_CORE_FENCE})

if(WIN32)
  set(fenced_headers wininet.h urlmon.h shellapi.h shlobj.h shlwapi.h winhttp.h)
else()
  # By name, and every header the compiler finds in those libraries' folders.
  set(fenced_headers curl/curl.h curl/multi.h sqlite3.h sqlite3ext.h libpsl.h openssl/evp.h)
  foreach(dir IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    file(GLOB found RELATIVE ${dir} ${dir}/curl/*.h ${dir}/openssl/*.h ${dir}/sqlite3*.h
      ${dir}/libpsl.h)
    list(APPEND fenced_headers ${found})
  endforeach()
endif()

file(GLOB_RECURSE tree_headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/platform/*.h ${PROJECT_SOURCE_DIR}/nvutils/*.h)
list(JOIN VELMO_CORE_SERVICES "|" services)
foreach(header IN LISTS tree_headers)
  if(header MATCHES "^platform/(${services}|wininet)/include/")
    continue()
  endif()
  list(APPEND fenced_headers ${header})
  # The name a backend-only library's users include it by.
  if(header MATCHES "^platform/[^/]+/include/(.+)$")
    list(APPEND fenced_headers ${CMAKE_MATCH_1})
  endif()
endforeach()
list(REMOVE_DUPLICATES fenced_headers)

foreach(header IN LISTS fenced_headers)
  file(CONFIGURE OUTPUT ${VELMO_CORE_FENCE}/${header} CONTENT
    "#error \"<${header}> is not for the library's core: frame/, exchange/ and weblinks/ use \
the platform through platform/<service>/include and the settings through provider/\"\n")
endforeach()

# The check of the core's quoted includes, once for the whole core.
file(GLOB_RECURSE core_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/frame/*
  ${PROJECT_SOURCE_DIR}/exchange/* ${PROJECT_SOURCE_DIR}/weblinks/*)
list(FILTER core_files INCLUDE REGEX "\\.(h|cpp)$")
add_custom_command(OUTPUT ${VELMO_CORE_FENCE}.checked
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P
    ${PROJECT_SOURCE_DIR}/cmake/CheckCoreIncludes.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${VELMO_CORE_FENCE}.checked
  DEPENDS ${core_files} ${PROJECT_SOURCE_DIR}/cmake/CheckCoreIncludes.cmake
  COMMENT "Checking the core's includes")
add_custom_target(velmo_core_includes DEPENDS ${VELMO_CORE_FENCE}.checked)

# velmo_core_code(TARGET [VISIBLE]): velmo_library_code for a target of the
# core, behind the fence. On Windows <windows.h> leaves out the shell's
# declarations (WIN32_LEAN_AND_MEAN), which the fence stops.
function(velmo_core_code target)
  velmo_library_code(${target} ${ARGN})
  target_include_directories(${target} BEFORE PRIVATE ${VELMO_CORE_FENCE})
  if(WIN32)
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN)
  endif()
  add_dependencies(${target} velmo_core_includes)
endfunction()
