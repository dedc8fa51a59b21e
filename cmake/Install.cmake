# Installation, in three components (cmake --install --component NAME), the
# same for a Linux client and a mingw-w64 one:
#   runtime      the shared libraries a client process loads;
#   development  the public headers, the link to the library (on Windows the
#                import libraries and velmoweb.def), the CMake package
#                (find_package(VelmoWeb) -> VelmoWeb::velmoweb) and velmoweb.pc
#                for pkg-config;
#   tools        velmo, velmo-devserver, velmo-demo-browser and their manual
#                pages (on Windows velmo.exe).
# On Linux libvelmo_internal is private: it goes into <libdir>/velmoweb/,
# where only velmoweb's own binaries look (through their run paths), with no
# link to build against. libnvutils is installed beside libvelmoweb; no
# header of it is installed, its link comes with the development files. On
# Windows the DLLs and velmo.exe go to bin/.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  install(TARGETS velmoweb nvutils EXPORT VelmoWebTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
  install(FILES ${CMAKE_ARCHIVE_OUTPUT_DIRECTORY}/velmoweb.def DESTINATION ${CMAKE_INSTALL_LIBDIR}
    COMPONENT development)
  if(VELMO_WITH_TOOLS)
    install(TARGETS velmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
else()
  set(VELMO_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/velmoweb)

  # Run paths, relative to each installed binary ($ORIGIN), so that the tree
  # can be moved. A folder that the loader searches anyway (/usr/lib/<triplet>)
  # is not named: Debian forbids run paths into system folders.
  set(velmo_system_libdirs ${CMAKE_PLATFORM_IMPLICIT_LINK_DIRECTORIES}
    ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
  if("${CMAKE_INSTALL_FULL_LIBDIR}" IN_LIST velmo_system_libdirs)
    set(velmo_libdir_searched ON)
  else()
    set(velmo_libdir_searched OFF)
  endif()
  file(RELATIVE_PATH velmo_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})

  # velmo_install_rpath(TARGET FROM_LIBDIR): TARGET, installed at the relative
  # path FROM_LIBDIR from the library folder ("." for a library there), finds
  # the private folder and, unless the loader searches it, the library folder.
  function(velmo_install_rpath target from_libdir)
    if(from_libdir STREQUAL ".")
      set(origin "$ORIGIN")
    else()
      set(origin "$ORIGIN/${from_libdir}")
    endif()
    set(rpath "${origin}/velmoweb")
    if(NOT velmo_libdir_searched)
      list(PREPEND rpath "${origin}")
    endif()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
  endfunction()

  velmo_install_rpath(velmoweb .)
  install(TARGETS velmoweb nvutils EXPORT VelmoWebTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development)
  install(TARGETS velmo_internal EXPORT VelmoWebTargets
    LIBRARY DESTINATION ${VELMO_PRIVATE_LIBDIR} COMPONENT runtime NAMELINK_SKIP)

  if(VELMO_WITH_TOOLS)
    velmo_install_rpath(velmo ${velmo_bin_to_lib})
    velmo_install_rpath(velmo-devserver ${velmo_bin_to_lib})
    install(TARGETS velmo velmo-devserver velmo-demo-browser
      RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/man/velmo.1
      ${PROJECT_SOURCE_DIR}/docs/man/velmo-devserver.1
      ${PROJECT_SOURCE_DIR}/docs/man/velmo-demo-browser.1
      DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/velmo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/include/velmo/Version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velmo COMPONENT development)

set(VELMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VelmoWeb)
install(EXPORT VelmoWebTargets NAMESPACE VelmoWeb:: DESTINATION ${VELMO_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VelmoWebConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VelmoWebConfig.cmake INSTALL_DESTINATION ${VELMO_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VelmoWebConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VelmoWebConfig.cmake
  ${PROJECT_BINARY_DIR}/VelmoWebConfigVersion.cmake DESTINATION ${VELMO_CMAKE_DIR}
  COMPONENT development)

file(RELATIVE_PATH VELMO_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/cmake/velmoweb.pc.in ${PROJECT_BINARY_DIR}/velmoweb.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmoweb.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)
