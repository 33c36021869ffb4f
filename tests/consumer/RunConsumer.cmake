# Installs the engine into a scratch prefix, then configures, builds and runs
# a small project that finds it with find_package(kiln).
set(_prefix ${KILN_CONSUMER_WORK}/prefix)
set(_build ${KILN_CONSUMER_WORK}/build)
file(REMOVE_RECURSE ${_prefix})

function(run_step)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _result)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "consumer step failed (${_result}): ${ARGN}")
  endif()
endfunction()

run_step(${CMAKE_COMMAND} --install ${KILN_BUILD_DIR} --prefix ${_prefix})
# The headers belong below include/kiln/, never at the top of the prefix.
if(NOT EXISTS ${_prefix}/include/kiln/kiln.h OR NOT EXISTS ${_prefix}/include/kiln/2d/Sprite.h)
  message(FATAL_ERROR "consumer: the headers are not installed below ${_prefix}/include/kiln")
endif()
file(GLOB _stray LIST_DIRECTORIES true RELATIVE ${_prefix}/include ${_prefix}/include/*)
list(REMOVE_ITEM _stray kiln)
if(_stray)
  message(FATAL_ERROR "consumer: the install put ${_stray} at the top of ${_prefix}/include")
endif()
run_step(${CMAKE_COMMAND} -S ${KILN_CONSUMER_SOURCE} -B ${_build} -G Ninja -DCMAKE_PREFIX_PATH=${_prefix})
run_step(${CMAKE_COMMAND} --build ${_build})
run_step(${_build}/kiln_consumer)
