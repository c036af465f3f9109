# Runs d88cut on a freshly made demo image in WORK_DIR and shows what it
# printed and wrote. Called by the demo target with D88CUT, MAKE_DEMO_IMAGE
# and WORK_DIR set.
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

execute_process(COMMAND "${MAKE_DEMO_IMAGE}" demo.d88
  WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "could not make the demo image")
endif()

message("---- d88cut demo.d88 (its Japanese lines are Shift_JIS: pipe through `iconv -f CP932 -t UTF-8`)")
execute_process(COMMAND "${D88CUT}" demo.d88
  WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status)
message("---- exit status ${status}; files written in ${WORK_DIR}")
message("     (every sector of the demo image starts with 44, its track index and its R, in hex):")

file(GLOB written RELATIVE "${WORK_DIR}" "${WORK_DIR}/*")
list(SORT written)
foreach(name IN LISTS written)
  if(name STREQUAL "demo.d88")
    continue()
  endif()
  file(SIZE "${WORK_DIR}/${name}" size)
  file(READ "${WORK_DIR}/${name}" head LIMIT 8 HEX)
  string(REGEX REPLACE "(..)" "\\1 " head "${head}")
  message("  ${name}\t${size} bytes, starting ${head}")
endforeach()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "d88cut exited with status ${status}")
endif()
