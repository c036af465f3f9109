# Every test the project has, one suite after the other, stopping at the
# first that fails:  cmake -P tests/all.cmake
#   test     the unit and end-to-end tests, install rules and packages
#   asan     the same under AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz     each libFuzzer target for a bounded time (clang)
#   windows  everything cross-built for Windows and tested under Wine
#   web      the page, built with Emscripten and tested in Chromium beside
#            the native programs
# and a build of the benchmarks, so that they keep building, with a run of
# the whole-process one and of the page's.
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(run)
  string(REPLACE ";" " " shown "${ARGN}")
  message(STATUS "==== ${shown}")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${source}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${shown}")
  endif()
endfunction()

set(null /dev/null)

foreach(workflow test asan fuzz)
  run(${CMAKE_COMMAND} --workflow --preset ${workflow})
endforeach()
run(${CMAKE_COMMAND} --preset bench)
run(${CMAKE_COMMAND} --build --preset bench-build)
# Whole d88cut processes against the floor: it reports, asserting no time,
# and fails only when a program fails or the floor's files differ.
run(${source}/build-bench/bench/process_bench ${source}/build-bench/tool/d88cut
    ${source}/build-bench/bench/d88_floor)
# Whole d88merge processes against cat and cp of the same dumps.
run(${source}/build-bench/bench/merge_bench ${source}/build-bench/merge/d88merge)

# The Windows suite's Wine prefix lives in its build folder; the tests'
# emulator (cmake/wine-run.sh) keeps one server up for the run, and it is
# stopped afterwards.
set(ENV{WINEPREFIX} "${source}/build-windows/wine")
set(ENV{WINEDEBUG} "-all")
execute_process(COMMAND ${CMAKE_COMMAND} --workflow --preset windows
  WORKING_DIRECTORY "${source}" RESULT_VARIABLE windows)
execute_process(COMMAND wineserver -k OUTPUT_FILE ${null} ERROR_FILE ${null})
if(NOT windows EQUAL 0)
  message(FATAL_ERROR "failed (${windows}): cmake --workflow --preset windows")
endif()
run(${CMAKE_COMMAND} --workflow --preset web)
run(${CMAKE_COMMAND} --build --preset web --target page_bench)
message(STATUS "==== every suite passed")
