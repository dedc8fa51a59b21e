# Installation: the two libraries with their SONAMEs, the public headers, the
# programs, a CMake package (find_package(VelmoWeb) -> VelmoWeb::velmoweb) and
# velmoweb.pc for pkg-config.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS velmoweb EXPORT VelmoWebTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS nvutils EXPORT VelmoWebTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/velmo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS velmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velmo-devserver)
  install(TARGETS velmo-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(VELMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VelmoWeb)
install(EXPORT VelmoWebTargets NAMESPACE VelmoWeb:: DESTINATION ${VELMO_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/VelmoWebConfig.cmake.in
  ${CMAKE_BINARY_DIR}/VelmoWebConfig.cmake INSTALL_DESTINATION ${VELMO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/VelmoWebConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VelmoWebConfig.cmake ${CMAKE_BINARY_DIR}/VelmoWebConfigVersion.cmake
  DESTINATION ${VELMO_CMAKE_DIR})

file(RELATIVE_PATH VELMO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${CMAKE_SOURCE_DIR}/cmake/velmoweb.pc.in ${CMAKE_BINARY_DIR}/velmoweb.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/velmoweb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
