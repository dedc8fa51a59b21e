# Writes a module-definition file with its LIBRARY line: the linker's
# --output-def writes only EXPORTS, and a toolchain that makes an import
# library from the file (lib /def, llvm-lib, dlltool) takes the DLL's name
# from that line, else from the .def file's own name or not at all.
#   cmake -DLINKER_DEF=... -DDEF=... -DDLL_NAME=... -P WriteDefLibraryLine.cmake
foreach(variable LINKER_DEF DEF DLL_NAME)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "WriteDefLibraryLine.cmake: ${variable} is not set")
  endif()
endforeach()
file(READ ${LINKER_DEF} exports)
file(WRITE ${DEF} "LIBRARY \"${DLL_NAME}\"\n${exports}")
