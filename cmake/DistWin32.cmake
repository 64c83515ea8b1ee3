# cmake -DEXE=<ZOQ32.EXE> [-DSTRIP=<strip>] -DREADME=<README.md> -DVERSION=<v>
#       -DOUT=<dir> -P DistWin32.cmake
# Packs <OUT>/zoq32-<v>-win32.zip: a folder zoq32-<v>-win32 with ZOQ32.EXE,
# README.TXT (the README with CRLF line ends, for Notepad) and SHA256SUMS,
# the sums of the other two in the format `sha256sum -c` reads.
set(name zoq32-${VERSION}-win32)
set(stage ${OUT}/dist-win32)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage}/${name})

file(COPY_FILE ${EXE} ${stage}/${name}/ZOQ32.EXE)
if(STRIP)
  execute_process(COMMAND ${STRIP} ${stage}/${name}/ZOQ32.EXE RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${STRIP} failed on ZOQ32.EXE")
  endif()
endif()
file(READ ${README} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${stage}/${name}/README.TXT "${text}")

set(sums "")
foreach(file ZOQ32.EXE README.TXT)
  file(SHA256 ${stage}/${name}/${file} sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE ${stage}/${name}/SHA256SUMS "${sums}")

# Paths in the zip are relative to the working directory of the packer.
file(REMOVE ${OUT}/${name}.zip)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/${name}.zip --format=zip
          ${name}/ZOQ32.EXE ${name}/README.TXT ${name}/SHA256SUMS
  WORKING_DIRECTORY ${stage}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "packing ${name}.zip failed")
endif()
message(STATUS "Packed ${OUT}/${name}.zip")
