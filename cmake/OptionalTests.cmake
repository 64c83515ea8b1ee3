# The test frameworks are optional. When one is missing, configuring still
# succeeds and builds the program; one line says which tests are off and which
# Debian package brings them, and the same line goes to tests-off.txt in the
# build folder, where the check targets of the Makefile find it and stop.
set(ZOQ_TESTS_OFF_FILE ${CMAKE_BINARY_DIR}/tests-off.txt)
file(REMOVE ${ZOQ_TESTS_OFF_FILE})

function(zoq_tests_off switch line)
  message(NOTICE "zoq32: ${line}")
  file(APPEND ${ZOQ_TESTS_OFF_FILE} "zoq32: ${line}\n")
  set(${switch} OFF PARENT_SCOPE)
endfunction()

# GoogleTest for the unit and console tests (ZOQ_TESTS). The cache keeps the
# option ON, so the tests come back by themselves once the package is there.
function(zoq_require_gtest switch)
  find_package(GTest)
  if(NOT GTest_FOUND)
    zoq_tests_off(${switch} "tests are off: GoogleTest not found (Debian package libgtest-dev)")
    set(${switch} OFF PARENT_SCOPE)
  endif()
endfunction()

# libFuzzer for the fuzz targets (ZOQ_FUZZ): clang++ and its runtime.
function(zoq_require_libfuzzer switch)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    zoq_tests_off(${switch} "fuzz targets are off: they need clang++ (Debian package clang)")
    set(${switch} OFF PARENT_SCOPE)
    return()
  endif()
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "extern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }"
    ZOQ_HAVE_LIBFUZZER)
  if(NOT ZOQ_HAVE_LIBFUZZER)
    unset(ZOQ_HAVE_LIBFUZZER CACHE)  # look again on the next configure
    zoq_tests_off(${switch} "fuzz targets are off: libFuzzer not found (Debian package libclang-rt-14-dev)")
    set(${switch} OFF PARENT_SCOPE)
  endif()
endfunction()
