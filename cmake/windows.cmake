# The Windows build: one static .exe without DLLs beside it, GNU regex from
# gnulib, GoogleTest built from its sources, and every program run under
# wine in a prefix of this build tree.

add_link_options(-static)
# The C library's printf family as C99 has it (%zu, %lld), not msvcrt's.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# GNU regex, generated from gnulib and configured for the target once per
# build tree.
set(gnulib_regex ${CMAKE_BINARY_DIR}/gnulib-regex)
if(NOT EXISTS ${gnulib_regex}/libgnuregex.a OR NOT EXISTS ${gnulib_regex}/include/regex.h)
  message(STATUS "Building GNU regex from gnulib for ${TARNWICK_CROSS_HOST}")
  execute_process(
    COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/gnulib-regex.sh ${gnulib_regex} ${TARNWICK_CROSS_HOST} ${CMAKE_C_COMPILER}
    RESULT_VARIABLE regex_result)
  if(NOT regex_result EQUAL 0)
    message(FATAL_ERROR "gnulib regex failed; see ${gnulib_regex}/*.log")
  endif()
endif()
add_library(gnu_regex STATIC IMPORTED)
set_target_properties(gnu_regex PROPERTIES
  IMPORTED_LOCATION ${gnulib_regex}/libgnuregex.a
  INTERFACE_INCLUDE_DIRECTORIES ${gnulib_regex}/include)

if(TARNWICK_TESTS)
  set(TARNWICK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build for the target")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${TARNWICK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

  # A wine prefix of this build tree, made once before any test program
  # runs; wine's own notes are kept off the error stream.
  set(wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
  add_custom_command(OUTPUT ${wine_prefix}/system.reg
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix} WINEDEBUG=-all wineboot -i
    COMMAND ${CMAKE_COMMAND} -E env WINEPREFIX=${wine_prefix} wineserver -w
    COMMENT "Creating the wine prefix")
  add_custom_target(wine_prefix ALL DEPENDS ${wine_prefix}/system.reg)
  set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh ${wine_prefix})

  # A full disk: drive T: for as long as the tests run.
  set(tiny_disk ${CMAKE_BINARY_DIR}/tiny-disk)
  add_test(NAME tiny_disk_mount COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/tiny-disk.sh mount ${tiny_disk} ${wine_prefix})
  add_test(NAME tiny_disk_unmount COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/tiny-disk.sh unmount ${tiny_disk} ${wine_prefix})
  set_tests_properties(tiny_disk_mount PROPERTIES FIXTURES_SETUP tiny_disk)
  set_tests_properties(tiny_disk_unmount PROPERTIES FIXTURES_CLEANUP tiny_disk)
  set(TARNWICK_TEST_FIXTURES tiny_disk)
endif()
set(TARNWICK_REGEX_LIBRARY gnu_regex)
# Wine shows the host's root as drive Z:; the tests are given the paths of
# the source and the program in that form.
set(TARNWICK_HOST_PATH_PREFIX "Z:")

# A symbolic link to a directory, made on the host, which wine shows as a
# reparse point named like a message (wine makes no links itself).
set(link_fixture ${CMAKE_BINARY_DIR}/link-fixture)
file(MAKE_DIRECTORY ${link_fixture}/target)
if(NOT IS_SYMLINK ${link_fixture}/linked.msg)
  file(CREATE_LINK target ${link_fixture}/linked.msg SYMBOLIC)
endif()
add_compile_definitions(TARNWICK_LINK_FIXTURE="${TARNWICK_HOST_PATH_PREFIX}${link_fixture}")
