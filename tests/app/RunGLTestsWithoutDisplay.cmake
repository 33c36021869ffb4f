# Runs the app's GL tests with no window system to reach and KILN_REQUIRE_GL
# set, as CI would if its display went missing: every one must fail, none
# may skip, and the run must get to its summary.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY KILN_REQUIRE_GL=1
          ${TESTS} --gtest_filter=GL*:*/GL*
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 600)
string(REGEX MATCHALL "\\[  SKIPPED \\] [A-Za-z0-9_/]+\\.[A-Za-z0-9_/]+" skipped "${out}")
if(skipped)
  list(REMOVE_DUPLICATES skipped)
  string(REPLACE ";" "\n  " skipped "${skipped}")
  message(FATAL_ERROR "without a display, with KILN_REQUIRE_GL set, these skipped instead of failing:\n  ${skipped}")
endif()
if(NOT out MATCHES "\\[==========\\] [0-9]+ tests? from [0-9]+ test suites? ran")
  message(FATAL_ERROR "the run ended before its summary (status ${status}):\n${out}\n${err}")
endif()
if(status EQUAL 0 OR NOT out MATCHES "\\[  PASSED  \\] 0 tests")
  message(FATAL_ERROR "without a display some GL tests passed (status ${status}):\n${out}")
endif()
