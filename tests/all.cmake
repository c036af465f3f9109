# Every test the project has, one suite after the other, stopping at the
# first that fails:  cmake -P tests/all.cmake
#   test   the unit and end-to-end tests
#   asan   the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz   each libFuzzer target for a bounded time (clang)
# and a build of the benchmarks, so that they keep building.
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(run)
  string(REPLACE ";" " " shown "${ARGN}")
  message(STATUS "==== ${shown}")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${source}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${shown}")
  endif()
endfunction()

foreach(workflow test asan fuzz)
  run(${CMAKE_COMMAND} --workflow --preset ${workflow})
endforeach()
run(${CMAKE_COMMAND} --preset bench)
run(${CMAKE_COMMAND} --build --preset bench-build)
message(STATUS "==== every suite passed")
