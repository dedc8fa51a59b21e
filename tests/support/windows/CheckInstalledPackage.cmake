# cmake -DBUILD=... -DWORK=... -DCLIENT=... -DTOOLCHAIN=... -DWINE_RUN=...
#   -DWINE_PREFIX=... -P CheckInstalledPackage.cmake
# Installs the cross build BUILD into a prefix under WORK, builds the client
# project CLIENT against it with the same toolchain, and runs the client
# under Wine: what a mingw-w64 client gets from `cmake --install`. The
# package is named by VelmoWeb_DIR, since a cross toolchain looks for
# packages in its own system root only.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${result}):\n${output}")
  endif()
  message("${output}")
endfunction()

file(REMOVE_RECURSE ${WORK})
run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix)
run(${CMAKE_COMMAND} -S ${CLIENT} -B ${WORK}/client -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DVelmoWeb_DIR=${WORK}/prefix/lib/cmake/VelmoWeb)
run(${CMAKE_COMMAND} --build ${WORK}/client)
run(${WINE_RUN} ${WINE_PREFIX} ${WORK}/client/package-client.exe)
