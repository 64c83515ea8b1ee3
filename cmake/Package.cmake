# Packages, all named with the project version:
# - the Debian package zoq32_<version>_<arch>.deb (CPack DEB; `make deb`),
# - the source tarball zoq32-<version>.tar.gz of the committed tree (`make dist`),
# - in the Windows build, the zip zoq32-<version>-win32.zip of ZOQ32.EXE,
#   README.TXT and SHA256SUMS (`make dist-win32`).

if(WIN32)
  add_custom_target(dist-win32
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:zoq32> -DSTRIP=${CMAKE_STRIP}
            -DREADME=${PROJECT_SOURCE_DIR}/README.md
            -DVERSION=${PROJECT_VERSION} -DOUT=${PROJECT_BINARY_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/DistWin32.cmake
    DEPENDS zoq32
    COMMENT "Packing zoq32-${PROJECT_VERSION}-win32.zip")
  return()
endif()

find_package(Git QUIET)
if(GIT_FOUND)
  add_custom_target(dist
    COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} archive --format=tar.gz
            --prefix=zoq32-${PROJECT_VERSION}/ -o ${PROJECT_BINARY_DIR}/zoq32-${PROJECT_VERSION}.tar.gz HEAD
    COMMENT "Packing zoq32-${PROJECT_VERSION}.tar.gz from the last commit (HEAD)")
endif()

set(ZOQ_PACKAGE_MAINTAINER "ZOQ32 developers <zoq32@localhost>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zoq32)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "ZOQ32 developers")
set(CPACK_PACKAGE_CONTACT ${ZOQ_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line file archiver with LZ and arithmetic coding")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZOQ_PACKAGE_MAINTAINER})
# CPack puts the summary first and indents these lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"zoq32 keeps files in .ZOQ archives. Every file is tried with a chain of
methods, from the chosen one down to plain storing: an LZ coder with
dictionaries of 2 KB to 1 MB, a PATRICIA-trie match finder and adaptive
arithmetic-coded models, the same over byte differences for sampled data,
a bitwise adaptive coder, and storing.
.
The package holds the program, its manual page, a magic(5) entry, the
shared MIME type application/x-zoq32, the bash completion, and the library
libzoq (shared and static, header zoq.h, pkg-config zoq) with the Python
module zoq for other programs.")
# The library dependencies come from dpkg-shlibdeps (package dpkg-dev) when
# it is there, otherwise the list dpkg-shlibdeps gives on Debian 12.
find_program(ZOQ_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZOQ_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 5)")
endif()

include(CPack)
