# Installation: the libraries with their SONAMEs, the public headers, the
# programs, a CMake package (find_package(VelmoWeb) -> VelmoWeb::velmoweb) and
# velmoweb.pc for pkg-config. libnvutils and libvelmo_internal are installed
# and exported for the link of libvelmoweb only: no header of theirs is.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS velmoweb EXPORT VelmoWebTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS nvutils EXPORT VelmoWebTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# Private: no libvelmo_internal.so to link against either.
install(TARGETS velmo_internal EXPORT VelmoWebTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/velmo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_BINARY_DIR}/include/velmo/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmo)

install(TARGETS velmo velmo-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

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
