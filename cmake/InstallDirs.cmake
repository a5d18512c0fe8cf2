# Where an install puts things, relative to CMAKE_INSTALL_PREFIX, and the
# run paths that let the installed tool and Python modules find the
# libraries wherever the prefix lands (a dpkg -x root included).
set(BRIVANE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/brivane70)
set(BRIVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Brivane)
# The Python modules' folder, BRIVANE_PYTHON_INSTALL_DIR, depends on the
# interpreter: python/CMakeLists.txt sets it.

# $ORIGIN-relative run path from folder `from` (relative to the prefix) to
# the library folder.
function(brivane_rpath_from from out)
  file(RELATIVE_PATH rel /prefix/${from} /prefix/${CMAKE_INSTALL_LIBDIR})
  set(${out} "$ORIGIN/${rel}" PARENT_SCOPE)
endfunction()
