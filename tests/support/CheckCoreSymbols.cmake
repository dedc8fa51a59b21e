# cmake -DNM=... -DOBJECTS=a|b|... [-DDENIED_PREFIXES=p|q|...]
#   [-DIMPORT_LIBS=lib|...] [-DALLOWED=lib:Name,Name|...] -P CheckCoreSymbols.cmake
# Reads the undefined symbols of the core's objects and fails, naming each,
# on one the core may not call: on Linux one that starts with a
# DENIED_PREFIXES prefix (the libraries behind the backends); on Windows one
# that a system import library of IMPORT_LIBS defines, unless ALLOWED lists
# it for that library. What the core calls of the platform goes through the
# services' interfaces, and its objects show it.
cmake_minimum_required(VERSION 3.25)

foreach(list OBJECTS DENIED_PREFIXES IMPORT_LIBS ALLOWED)
  string(REPLACE "|" ";" ${list} "${${list}}")
endforeach()

set(undefined "")
foreach(object IN LISTS OBJECTS)
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} -u ${object} failed")
  endif()
  string(REGEX MATCHALL "U [^\n]+" symbols "${listing}")
  foreach(symbol IN LISTS symbols)
    string(REGEX REPLACE "^U (__imp_)?" "" symbol "${symbol}")
    get_filename_component(name ${object} NAME)
    list(APPEND undefined "${symbol}")
    set(user_${symbol} ${name})
  endforeach()
endforeach()
list(REMOVE_DUPLICATES undefined)
list(LENGTH undefined count)
if(count EQUAL 0)
  message(FATAL_ERROR "no undefined symbols read from the core's objects: ${OBJECTS}")
endif()

set(found "")
foreach(prefix IN LISTS DENIED_PREFIXES)
  foreach(symbol IN LISTS undefined)
    string(FIND "${symbol}" "${prefix}" at)
    if(at EQUAL 0)
      string(APPEND found "\n  ${symbol} (${user_${symbol}})")
    endif()
  endforeach()
endforeach()

foreach(library IN LISTS IMPORT_LIBS)
  get_filename_component(stem ${library} NAME_WE)
  string(REGEX REPLACE "^lib" "" stem ${stem})
  set(allowed "")
  foreach(entry IN LISTS ALLOWED)
    if(entry MATCHES "^${stem}:(.*)$")
      string(REPLACE "," ";" allowed "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  execute_process(COMMAND ${NM} --defined-only ${library} OUTPUT_VARIABLE listing
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} --defined-only ${library} failed")
  endif()
  foreach(symbol IN LISTS undefined)
    if(symbol IN_LIST allowed)
      continue()
    endif()
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" pattern "${symbol}")
    if(listing MATCHES " (__imp_)?${pattern}\n")
      string(APPEND found "\n  ${symbol} from ${stem} (${user_${symbol}})")
    endif()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "The library's core calls what only the platform's backends may:${found}")
endif()
message(STATUS "${count} undefined symbols of the core's objects, none of them denied")
