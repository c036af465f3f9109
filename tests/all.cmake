# Every test the project has, one suite after the other, stopping at the
# first that fails:  cmake -P tests/all.cmake
#   asan     the unit and end-to-end tests under AddressSanitizer and
#            UndefinedBehaviorSanitizer
#   fuzz     each libFuzzer target for a bounded time (clang)
#   bench    a build of the benchmarks, so that they keep building, with a
#            run of the whole-process ones
#   release  the unit and end-to-end tests, install rules and packages;
#            everything cross-built for Windows and tested under Wine; the
#            page, built with Emscripten and tested in Chromium, Firefox and
#            WebKit beside the native programs; then the packages in dist/
# then a check of the release (whole, working, the same when built again)
# and a run of the page's benchmark.
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

function(run)
  string(REPLACE ";" " " shown "${ARGN}")
  message(STATUS "==== ${shown}")
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${source}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${shown}")
  endif()
endfunction()

foreach(workflow asan fuzz)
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

run(${CMAKE_COMMAND} --workflow --preset release)
run(${CMAKE_COMMAND} -DSOURCE=${source} -P ${source}/tests/release_check.cmake)
# The page against the release's native programs.
set(ENV{D88_NATIVE_BUILD} "${source}/build-release")
run(${CMAKE_COMMAND} --build --preset web --target page_bench)
message(STATUS "==== every suite passed")
