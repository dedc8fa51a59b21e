# Checks a module-definition file for other toolchains: its first line names
# the DLL (LIBRARY "NAME"), and its EXPORTS are the names of a list, one a
# line ('#' starts a comment), no more and no fewer.
#   cmake -DDEF=... -DDLL_NAME=... -DEXPECTED=... -P CheckDefFile.cmake
foreach(variable DEF DLL_NAME EXPECTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckDefFile.cmake: ${variable} is not set")
  endif()
endforeach()

file(STRINGS ${DEF} lines)
list(GET lines 0 first)
if(NOT first STREQUAL "LIBRARY \"${DLL_NAME}\"")
  message(FATAL_ERROR "${DEF} begins with '${first}', not 'LIBRARY \"${DLL_NAME}\"'")
endif()
set(exported "")
set(in_exports FALSE)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line)
    # "name @ordinal", with " DATA" for a variable.
    string(REGEX REPLACE "[ \t].*" "" name "${line}")
    list(APPEND exported "${name}")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/CompareExportNames.cmake)
velmo_compare_export_names(${DEF} exported ${EXPECTED})
list(LENGTH exported count)
message(STATUS "${DEF}: LIBRARY \"${DLL_NAME}\" and the ${count} names of ${EXPECTED}")
