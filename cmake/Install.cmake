# Install rules, at the GNU places below CMAKE_INSTALL_PREFIX. Each file
# belongs to the component named after the Debian package that carries it
# (cmake/Package.cmake, packaging/deb): "zoq32" the program with its man
# page, magic(5) entry, shared MIME type, bash completion and documents,
# "libzoq0" the shared library, "libzoq-dev" what builds against it,
# "python3-zoq" the Python module, "zoqmount" the FUSE mount (where it is
# built). `make install` installs every component
# and writes the manifest `make uninstall` reads (install_manifest.txt); an
# install of one component writes its own (install_manifest_<component>.txt)
# and leaves that one alone.
include(GNUInstallDirs)

# The documents of a component go to the project's folder in a plain
# install. The build of the Debian packages (ZOQ_DEB_DOCS) gives each
# component its own folder, share/doc/<component>, and leaves the licence
# out: each package carries it in its copyright file.
option(ZOQ_DEB_DOCS "Documents laid out as the Debian packages carry them" OFF)
function(zoq_docdir component out)
  if(ZOQ_DEB_DOCS)
    set(${out} ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} PARENT_SCOPE)
  else()
    set(${out} ${CMAKE_INSTALL_DOCDIR} PARENT_SCOPE)
  endif()
endfunction()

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
zoq_docdir(zoq32 docdir)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${docdir} COMPONENT zoq32)
if(NOT ZOQ_DEB_DOCS)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${docdir} COMPONENT zoq32)
endif()

# zoqmount, where libfuse3 was found: the program, its man page and its
# completion ("zoqmount", a package of its own, as it needs fuse3).
if(ZOQ_MOUNT)
  configure_file(${PROJECT_SOURCE_DIR}/doc/zoqmount.1.in ${PROJECT_BINARY_DIR}/zoqmount.1 @ONLY)
  install(TARGETS zoqmount RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT zoqmount)
  install(FILES ${PROJECT_BINARY_DIR}/zoqmount.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT zoqmount)
  install(FILES ${PROJECT_SOURCE_DIR}/data/bash-completion/zoqmount
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT zoqmount)
endif()

# `make uninstall` (or `cmake --build <dir> --target uninstall`) removes what
# the last install put in place, as listed in its manifest.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing the installed files")

if(ZOQ_TESTS AND NOT CMAKE_CROSSCOMPILING)
  add_subdirectory(tests/packaging)
endif()

# libzoq: the shared library with its soname link (libzoq0); the link to
# build against, the static library, the header, the pkg-config file and the
# C example (libzoq-dev); the Python module, in the folder where Debian's
# python3 finds system modules below /usr, whatever the library folder, with
# its example (python3-zoq).
if(TARGET zoq)
  install(TARGETS zoq
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libzoq0 NAMELINK_COMPONENT libzoq-dev
          PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT libzoq-dev)
  install(TARGETS zoq_static ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT libzoq-dev)

  # The pkg-config file names the prefix of the install it belongs to, and
  # `cmake --install --prefix` (make install PREFIX=...) gives that only when
  # installing; so the file is written then, into the build folder, and
  # installed from there. Its libdir and includedir follow the prefix unless
  # they were given as absolute paths.
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(pc_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  set(pc_file ${PROJECT_BINARY_DIR}/install/zoq.pc)
  install(CODE "
    set(ZOQ_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(ZOQ_PC_LIBDIR [[${pc_LIBDIR}]])
    set(ZOQ_PC_INCLUDEDIR [[${pc_INCLUDEDIR}]])
    set(ZOQ_PC_VERSION ${PROJECT_VERSION})
    configure_file([[${PROJECT_SOURCE_DIR}/cmake/zoq.pc.in]] [[${pc_file}]] @ONLY)"
    COMPONENT libzoq-dev)
  install(FILES ${pc_file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT libzoq-dev)

  file(GLOB zoq_python_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/python/zoq/*.py)
  install(FILES ${zoq_python_files} DESTINATION lib/python3/dist-packages/zoq COMPONENT python3-zoq)
  zoq_docdir(libzoq-dev docdir)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/zoqls.c DESTINATION ${docdir}/examples COMPONENT libzoq-dev)
  zoq_docdir(python3-zoq docdir)
  install(FILES ${PROJECT_SOURCE_DIR}/examples/zoq2tar.py DESTINATION ${docdir}/examples COMPONENT python3-zoq)
endif()
