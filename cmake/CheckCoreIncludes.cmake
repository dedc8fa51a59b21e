# cmake -DROOT=<tree> -P CheckCoreIncludes.cmake: fails when a file of the
# core (frame/, exchange/, weblinks/) includes a header by an absolute path
# or through "..", the ways around the core's fence (cmake/CoreFence.cmake):
# the core names each header from the tree's root or its library folder.
file(GLOB_RECURSE files ${ROOT}/frame/* ${ROOT}/exchange/* ${ROOT}/weblinks/*)
list(FILTER files INCLUDE REGEX "\\.(h|cpp)$")
set(found "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    if(line MATCHES "include[ \t]*[\"<](/|([^\">]*/)?\\.\\./)")
      file(RELATIVE_PATH name ${ROOT} ${file})
      string(STRIP "${line}" line)
      string(APPEND found "\n  ${name}: ${line}")
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "The library's core includes past its fence: frame/, exchange/ and "
    "weblinks/ name each header from the tree's root (platform/<service>/include for the "
    "platform, provider/ for the settings):${found}")
endif()
