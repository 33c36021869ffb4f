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
# Headers that only serve the engine's own sources stay out of the install.
foreach(_private navmesh/FastLZCompressor.h navmesh/LinearAllocator.h navmesh/MeshProcess.h
        navmesh/NavMeshUtils.h platform/ImageReading.h renderer/shaders/klLabel.h)
  if(EXISTS ${_prefix}/include/kiln/${_private})
    message(FATAL_ERROR "consumer: the engine's own header ${_private} was installed")
  endif()
endforeach()
# What is installed stands on its own: every engine header an installed one
# includes was installed too.
file(GLOB_RECURSE _installed RELATIVE ${_prefix}/include/kiln ${_prefix}/include/kiln/*.h)
foreach(_header ${_installed})
  file(STRINGS ${_prefix}/include/kiln/${_header} _includes REGEX "^#include \"")
  foreach(_line ${_includes})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" _included "${_line}")
    if(NOT EXISTS ${_prefix}/include/kiln/${_included})
      message(FATAL_ERROR "consumer: the installed ${_header} includes ${_included}, which was not installed")
    endif()
  endforeach()
endforeach()
run_step(${CMAKE_COMMAND} -S ${KILN_CONSUMER_SOURCE} -B ${_build} -G Ninja -DCMAKE_PREFIX_PATH=${_prefix})
run_step(${CMAKE_COMMAND} --build ${_build})
run_step(${_build}/kiln_consumer)
