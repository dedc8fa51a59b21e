# Compares the export table of a DLL, as objdump -p prints it, with a list of
# the names it must export, one a line ('#' starts a comment): any name
# missing or exported beyond the list fails.
#   cmake -DOBJDUMP=... -DDLL=... -DEXPECTED=... -P CheckDllExports.cmake
foreach(variable OBJDUMP DLL EXPECTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "CheckDllExports.cmake: ${variable} is not set")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${result}")
endif()

# The names are the lines "[   n] name" of the table that ends at a blank line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
set(exported "")
if(NOT start EQUAL -1)
  string(SUBSTRING "${dump}" ${start} -1 table)
  string(FIND "${table}" "\n\n" end)
  string(SUBSTRING "${table}" 0 ${end} table)
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
    list(APPEND exported "${name}")
  endforeach()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/CompareExportNames.cmake)
velmo_compare_export_names(${DLL} exported ${EXPECTED})
list(LENGTH exported count)
message(STATUS "${DLL}: the ${count} names of ${EXPECTED}, and no other")
