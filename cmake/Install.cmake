# cmake --install: the two libraries, the public headers of the dispatch
# layer, the CMake package (find_package(Brivane CONFIG) gives
# Brivane::Brivane70 and Brivane::Brivane70Web), pkg-config files, the tool
# with its manual page and completion script, and the Python modules with
# their stubs (python/CMakeLists.txt installs those).
include(CMakePackageConfigHelpers)

install(TARGETS Brivane70 Brivane70Web EXPORT BrivaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime
    NAMELINK_COMPONENT Development
  INCLUDES DESTINATION ${BRIVANE_INSTALL_INCLUDEDIR})

# What a client program needs to drive the server: dynamic values, dispatch
# by name, the automation error, collections, and the link object's factory.
install(FILES
    ${CMAKE_SOURCE_DIR}/src/platform/variant.h
    ${CMAKE_SOURCE_DIR}/src/platform/dispatch.h
    ${CMAKE_SOURCE_DIR}/src/platform/collection.h
    ${CMAKE_SOURCE_DIR}/src/platform/automation_error.h
  DESTINATION ${BRIVANE_INSTALL_INCLUDEDIR}/platform COMPONENT Development)
install(FILES ${CMAKE_SOURCE_DIR}/src/automation/client.h
  DESTINATION ${BRIVANE_INSTALL_INCLUDEDIR}/automation COMPONENT Development)

install(EXPORT BrivaneTargets NAMESPACE Brivane:: FILE BrivaneTargets.cmake
  DESTINATION ${BRIVANE_INSTALL_CMAKEDIR} COMPONENT Development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/BrivaneConfig.cmake.in
  ${CMAKE_BINARY_DIR}/BrivaneConfig.cmake
  INSTALL_DESTINATION ${BRIVANE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/BrivaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/BrivaneConfig.cmake ${CMAKE_BINARY_DIR}/BrivaneConfigVersion.cmake
  DESTINATION ${BRIVANE_INSTALL_CMAKEDIR} COMPONENT Development)

# The prefix is found from the file's own place, so the files stay right
# after cmake --install --prefix or inside a package.
file(RELATIVE_PATH BRIVANE_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(lib Brivane70 Brivane70Web)
  string(TOLOWER ${lib} BRIVANE_PC_NAME)
  set(BRIVANE_PC_LIB ${lib})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/brivane.pc.in
    ${CMAKE_BINARY_DIR}/pkgconfig/${BRIVANE_PC_NAME}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${BRIVANE_PC_NAME}.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
endforeach()
