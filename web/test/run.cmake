# The page's tests: the native programs and the test images are built in
# the native build first, then node's test runner tests the page's pure
# parts, and drives the page in three engines beside the programs. With
# BENCH, the page's benchmark instead.
#   cmake -DSOURCE=... -DPAGE=.../d88cut.html -DNPM=.../npm -DNATIVE=.../build [-DBENCH=ON] -P run.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/run.cmake)
if(NOT EXISTS ${NATIVE}/CMakeCache.txt)
  message(FATAL_ERROR "${NATIVE} is no configured build: run `cmake --preset default` first "
                      "(or give the web build another in D88CUT_NATIVE_BUILD)")
endif()
# Built without Emscripten's environment.
set(ENV{CC} "")
set(ENV{CXX} "")
include(${NATIVE}/programs.cmake)
run(WORKING_DIRECTORY ${SOURCE} ${CMAKE_COMMAND} --build ${NATIVE} --target ${D88CUT_PROGRAMS} make_images)
set(ENV{NODE_PATH} "${NPM}/node_modules")
set(ENV{D88_PAGE} "${PAGE}")
set(ENV{D88_NATIVE} "${NATIVE}")
if(BENCH)
  run(WORKING_DIRECTORY ${SOURCE} node ${SOURCE}/web/bench.mjs)
else()
  run(WORKING_DIRECTORY ${SOURCE} node --test ${SOURCE}/web/test/modules.test.mjs ${SOURCE}/web/test/page.test.mjs)
endif()
