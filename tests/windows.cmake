# The Windows build's tests, run under Wine in a prefix of the build's own:
# kit_unit_tests.exe, and the Linux build's kit_tests run against the .exe
# files (KIT_LINUX_BUILD names that build; build it first).
# Building the programs needs only mingw-w64; their tests need Wine and
# GoogleTest's sources as well. The tests start Wine through tests/wine.
if(EXISTS /usr/lib/wine/wine64 AND EXISTS /usr/src/googletest/CMakeLists.txt)
  set(have_test_tools ON)
else()
  set(have_test_tools OFF)
endif()
option(KIT_WINDOWS_TESTS "Build the Windows build's tests, which run under Wine" ${have_test_tools})
if(NOT KIT_WINDOWS_TESTS)
  message(STATUS "The Windows build's tests are left out (they need wine64 and googletest)")
  return()
endif()
set(KIT_LINUX_BUILD ${CMAKE_SOURCE_DIR}/build CACHE PATH "The Linux build whose kit_tests run the .exe files")
set(wine_prefix ${CMAKE_BINARY_DIR}/wine)
set(wine ${CMAKE_CURRENT_SOURCE_DIR}/wine)
set(wine_server ${CMAKE_CURRENT_SOURCE_DIR}/wine-server)

add_custom_command(OUTPUT ${wine_prefix}/.made
  COMMAND ${wine_server} init ${wine_prefix}
  COMMENT "Making the Wine prefix for the tests")
add_custom_target(wine_prefix ALL DEPENDS ${wine_prefix}/.made)

# One server for every test, started apart from their output and ended
# after them.
add_test(NAME wine_start COMMAND ${wine_server} start ${wine_prefix})
add_test(NAME wine_stop COMMAND ${wine_server} stop ${wine_prefix})
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)

# GoogleTest from Debian's sources, built by the cross compiler.
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(BUILD_GMOCK OFF)
set(INSTALL_GTEST OFF)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_stream_probe()
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${wine_prefix} WINEDEBUG=-all ${wine})
add_executable(kit_unit_tests ${portable_unit_tests})
target_link_libraries(kit_unit_tests cd_drive_model disclabel dos quorvel_core strevik_core tolmasc_core gtest_main)
add_dependencies(kit_unit_tests wine_prefix)
foreach(program kit_unit_tests stream_probe)
  set_property(TARGET ${program} APPEND PROPERTY LINK_OPTIONS -static)
endforeach()
gtest_discover_tests(kit_unit_tests DISCOVERY_TIMEOUT 120
  PROPERTIES FIXTURES_REQUIRED wine)

# The program tests, listed by CTest from the Linux build's kit_tests each
# time it runs.
set(program_tests_file ${CMAKE_CURRENT_BINARY_DIR}/program-tests.cmake)
file(WRITE ${program_tests_file}
  "set(kit_tests [[${KIT_LINUX_BUILD}/bin/kit_tests]])\n"
  "set(windows_environment [[KIT_TEST_WINE=${wine};KIT_TEST_WINDOWS_BIN=${CMAKE_BINARY_DIR}/bin;WINEPREFIX=${wine_prefix};WINEDEBUG=-all]])\n"
  "include([[${CMAKE_CURRENT_SOURCE_DIR}/windows-program-tests.cmake]])\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${program_tests_file})
