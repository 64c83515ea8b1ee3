# Install rules: the program, its man page, the magic(5) entry, the shared
# MIME type, the bash completion and the documents, at the GNU places below
# CMAKE_INSTALL_PREFIX. Everything is in the component "zoq32", so an install
# of that component alone writes its own manifest (install_manifest_zoq32.txt)
# and never replaces the one `make uninstall` reads (install_manifest.txt).
include(GNUInstallDirs)

# The man page carries the project version.
configure_file(${PROJECT_SOURCE_DIR}/doc/zoq32.1.in ${PROJECT_BINARY_DIR}/zoq32.1 @ONLY)

install(TARGETS zoq32 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zoq32)
install(FILES ${PROJECT_BINARY_DIR}/zoq32.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT zoq32)
# file(1) reads no folder of extra entries, so the entry lies in the
# program's data folder: `file -m <datadir>/zoq32/magic/zoq32`, or append it
# to /etc/magic.
install(FILES ${PROJECT_SOURCE_DIR}/data/magic/zoq32
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zoq32/magic COMPONENT zoq32)
install(FILES ${PROJECT_SOURCE_DIR}/data/mime/zoq32.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages COMPONENT zoq32)
install(FILES ${PROJECT_SOURCE_DIR}/data/bash-completion/zoq32
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT zoq32)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT zoq32)
# A licence text is installed once the source tree has one.
foreach(licence LICENSE COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${licence})
    install(FILES ${PROJECT_SOURCE_DIR}/${licence} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT zoq32)
  endif()
endforeach()

# `make uninstall` (or `cmake --build <dir> --target uninstall`) removes what
# the last install put in place, as listed in its manifest.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing the installed files")

if(ZOQ_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(tests/packaging)
endif()

# libzoq: the shared library (with its soname link and the link to build
# against), the static one, the header, the pkg-config file, the Python
# module (in the folder where Debian's python3 finds system modules below
# /usr) and the examples.
if(TARGET zoq)
  install(TARGETS zoq zoq_static
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT zoq32
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT zoq32
          PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT zoq32)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/zoq.pc.in ${PROJECT_BINARY_DIR}/zoq.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/zoq.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT zoq32)
  install(FILES ${PROJECT_SOURCE_DIR}/python/zoq/__init__.py
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/python3/dist-packages/zoq COMPONENT zoq32)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/zoqls.c ${PROJECT_SOURCE_DIR}/examples/zoq2tar.py
          DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT zoq32)
endif()
