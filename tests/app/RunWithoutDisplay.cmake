# Starts the app with no window system to reach: it must say so in one line
# on standard error, print nothing else and exit with status 1.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${TOLVARUN}
  RESULT_VARIABLE status
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 60)
set(expected "tolvarun: no display found (set DISPLAY)\n")
if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR NOT err STREQUAL expected)
  message(FATAL_ERROR "without a display: status ${status}, stdout [${out}], stderr [${err}]; "
                      "expected status 1 and only [${expected}] on stderr")
endif()
