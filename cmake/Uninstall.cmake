# [DESTDIR=<dir>] cmake -DMANIFEST=<install_manifest.txt> -P Uninstall.cmake:
# removes every file the manifest lists, below DESTDIR when it is set (the
# manifest holds the paths without it, so give the DESTDIR of the install),
# then the folders made for them that are left empty.
if(NOT EXISTS "${MANIFEST}")
  message(FATAL_ERROR "Nothing to uninstall: ${MANIFEST} not found (install first)")
endif()
file(STRINGS "${MANIFEST}" files)
set(dirs "")
foreach(file IN LISTS files)
  set(file "$ENV{DESTDIR}${file}")
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing ${file}")
    file(REMOVE "${file}")
  endif()
  get_filename_component(dir "${file}" DIRECTORY)
  list(APPEND dirs "${dir}")
endforeach()
# Folders made only for these files (doc/zoq32, zoq32/magic, zoq32) go too;
# rmdir leaves every folder that still holds something.
list(REMOVE_DUPLICATES dirs)
list(SORT dirs ORDER DESCENDING)
foreach(dir IN LISTS dirs)
  # The folders made for the package alone: .../zoq32/... and the Python
  # module's folder .../zoq.
  while(dir MATCHES "/zoq32(/|$)" OR dir MATCHES "/zoq$")
    execute_process(COMMAND rmdir "${dir}" ERROR_QUIET)
    get_filename_component(dir "${dir}" DIRECTORY)
  endwhile()
endforeach()
