# cmake --install: the shared library, its header, the command-line host, a CMake package
# (find_package(zarvol) gives zarvol::zarvol) and a pkg-config file.
if(NOT TARGET zarvol)
  return()
endif()

include(CMakePackageConfigHelpers)

set(ZARVOL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zarvol)

install(TARGETS zarvol EXPORT zarvolTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/zarvol.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET zarvol-cli)
  set_target_properties(zarvol-cli PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
  install(TARGETS zarvol-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT zarvolTargets NAMESPACE zarvol:: DESTINATION ${ZARVOL_CMAKE_DIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/zarvolConfig.cmake.in
  ${CMAKE_BINARY_DIR}/zarvolConfig.cmake INSTALL_DESTINATION ${ZARVOL_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/zarvolConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/zarvolConfig.cmake ${CMAKE_BINARY_DIR}/zarvolConfigVersion.cmake
  DESTINATION ${ZARVOL_CMAKE_DIR})

# The pkg-config file finds the prefix from its own folder, so it holds for any --prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(ZARVOL_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  string(REGEX REPLACE "[^/]+" ".." ZARVOL_PC_UP "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  set(ZARVOL_PC_PREFIX "\${pcfiledir}/${ZARVOL_PC_UP}")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/zarvol.pc.in ${CMAKE_BINARY_DIR}/zarvol.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zarvol.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
