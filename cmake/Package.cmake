# cpack -G DEB: one Debian package of everything cmake --install puts down.
# Configure with -DCMAKE_INSTALL_PREFIX=/usr for the package, so that the
# libraries land in Debian's multiarch folder; the Python modules go to
# /usr/lib/python3/dist-packages either way.
#
# Runtime dependencies: dpkg-shlibdeps reads them from the binaries (libc,
# libstdc++); the Python modules add the interpreter of the minor version
# they were built for.
set(CPACK_PACKAGE_NAME brivane70)
set(CPACK_PACKAGE_VENDOR "Brivane")
set(CPACK_PACKAGE_CONTACT "Brivane maintainers <brivane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "automation server of an accounting package's books")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "A library through which client programs read and write a company's books: the shared "
    "libraries libBrivane70 and libBrivane70Web, their C++ headers, CMake and pkg-config "
    "files, the Python modules brivane70 and brivane70web with type stubs, and the "
    "brivane command-line tool with its manual page.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(BRIVANE_PYTHON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${BRIVANE_PYTHON_DEPENDS}")
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
