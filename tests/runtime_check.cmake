# d88cut needs only the C library at run time: its ELF dynamic section
# names no C++ runtime library for the loader to load and relocate.
#   cmake -DREADELF=readelf -DPROGRAM=path/to/d88cut -P runtime_check.cmake
execute_process(COMMAND "${READELF}" -d "${PROGRAM}" OUTPUT_VARIABLE dynamic
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "readelf -d ${PROGRAM} failed (${status})")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entries in ${PROGRAM}: not the dynamic ELF program expected")
endif()
foreach(entry IN LISTS needed)
  string(REGEX REPLACE ".*\\[(.*)\\]" "\\1" library "${entry}")
  message(STATUS "needs ${library}")
  if(library MATCHES "^lib(stdc\\+\\+|c\\+\\+|c\\+\\+abi|supc\\+\\+|gcc_s)\\.")
    message(FATAL_ERROR "${PROGRAM} needs the C++ runtime library ${library}")
  endif()
endforeach()
