# Read by CTest in the Windows build: one test for each test of the Linux
# build's kit_tests, run against the .exe files under Wine. Set before:
# kit_tests (its path) and windows_environment (what makes it start them).
if(NOT EXISTS "${kit_tests}")
  add_test(windows_program_tests "${CMAKE_COMMAND}" -E echo
    "no ${kit_tests}: build the Linux build first")
  set_tests_properties(windows_program_tests PROPERTIES WILL_FAIL TRUE)
  return()
endif()
execute_process(COMMAND "${kit_tests}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  add_test(windows_program_tests "${kit_tests}" --gtest_list_tests)
  set_tests_properties(windows_program_tests PROPERTIES WILL_FAIL TRUE)
  return()
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(suite "")
foreach(line IN LISTS lines)
  # "Suite." then "  Test", either with a "  # GetParam() = ..." after it.
  string(REGEX REPLACE " +#.*" "" line "${line}")
  if(line MATCHES "^([^ ]+\\.)$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)$")
    set(name "${suite}${CMAKE_MATCH_1}")
    add_test("windows:${name}" "${kit_tests}" "--gtest_filter=${name}")
    set_tests_properties("windows:${name}" PROPERTIES
      ENVIRONMENT "${windows_environment}"
      FIXTURES_REQUIRED wine
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endforeach()
