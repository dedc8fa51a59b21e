# Installation: the libraries, the public headers, the programs, a CMake
# package (find_package(VelmoWeb) -> VelmoWeb::velmoweb) and velmoweb.pc for
# pkg-config, the same for a Linux client and a mingw-w64 one. On Linux the
# libraries carry their SONAMEs; libnvutils and libvelmo_internal are
# installed and exported for the link of libvelmoweb only: no header of
# theirs is. On Windows the DLLs and velmo.exe go to bin/ and the import
# libraries (libvelmoweb.dll.a, libnvutils.dll.a) and velmoweb.def to lib/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS velmoweb nvutils EXPORT VelmoWebTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32)
  install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/velmoweb.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(TARGETS velmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
  # Private: no libvelmo_internal.so to link against either.
  install(TARGETS velmo_internal EXPORT VelmoWebTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
  install(TARGETS velmo velmo-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/velmo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(VELMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VelmoWeb)
install(EXPORT VelmoWebTargets NAMESPACE VelmoWeb:: DESTINATION ${VELMO_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelmoWebConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VelmoWebConfig.cmake INSTALL_DESTINATION ${VELMO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelmoWebConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VelmoWebConfig.cmake
  ${PROJECT_BINARY_DIR}/VelmoWebConfigVersion.cmake DESTINATION ${VELMO_CMAKE_DIR})

file(RELATIVE_PATH VELMO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/velmoweb.pc.in ${PROJECT_BINARY_DIR}/velmoweb.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmoweb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
