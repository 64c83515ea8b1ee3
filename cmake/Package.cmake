# Packages, all named with the project version:
# - the Debian packages zoq32, zoqmount, libzoq0, libzoq-dev and python3-zoq,
#   one per install component (packaging/deb/build-debs.sh; `make deb`),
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

# The Debian packages. Their control file is packaging/deb/control.in with
# the maintainer filled in; every install component must be one of its
# packages, so the builder gets the list of components (taken here, after
# the last install rule).
set(ZOQ_PACKAGE_MAINTAINER "ZOQ32 authors <zoq32@example.org>"
    CACHE STRING "Maintainer field of the Debian packages")
set(deb_dir ${PROJECT_BINARY_DIR}/deb)
configure_file(${PROJECT_SOURCE_DIR}/packaging/deb/control.in ${deb_dir}/control @ONLY)
get_cmake_property(components COMPONENTS)
string(REPLACE ";" "\n" components "${components}\n")
file(WRITE ${deb_dir}/components.txt "${components}")
set(deb_targets zoq32)
if(TARGET zoq)
  list(APPEND deb_targets zoq zoq_static)
endif()
if(ZOQ_MOUNT)
  list(APPEND deb_targets zoqmount)
endif()
add_custom_target(deb
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/deb/build-debs.sh ${PROJECT_BINARY_DIR} ${PROJECT_VERSION}
  DEPENDS ${deb_targets}
  COMMENT "Building the Debian packages of ${PROJECT_VERSION}"
  VERBATIM)
