# Installs the build into a scratch prefix, checks that the programs and
# man pages land where they belong, that the pages render without a
# warning, and that the installed programs run.
# Called with BUILD, PREFIX, BINDIR, MANDIR, EXE_SUFFIX and EMULATOR set.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed")
endif()

foreach(file "${BINDIR}/d88cut${EXE_SUFFIX}" "${BINDIR}/d88info${EXE_SUFFIX}"
             "${BINDIR}/d88put${EXE_SUFFIX}" "${BINDIR}/d88merge${EXE_SUFFIX}"
             "${MANDIR}/man1/d88cut.1" "${MANDIR}/man1/d88info.1" "${MANDIR}/man1/d88put.1"
             "${MANDIR}/man1/d88merge.1")
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# Each checker that is on this machine must find nothing to say.
find_program(GROFF groff)
find_program(MANDOC mandoc)
find_program(MAN man)
foreach(page d88cut d88info d88put d88merge)
  set(path "${PREFIX}/${MANDIR}/man1/${page}.1")
  if(GROFF)
    execute_process(COMMAND "${GROFF}" -ww -z -man -Tutf8 "${path}"
      RESULT_VARIABLE status ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "groff on ${page}.1: ${warnings}")
    endif()
  endif()
  if(MANDOC)
    execute_process(COMMAND "${MANDOC}" -Tlint "${path}"
      RESULT_VARIABLE status OUTPUT_VARIABLE warnings ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "mandoc -Tlint on ${page}.1: ${warnings}")
    endif()
  endif()
  if(MAN)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 "${MAN}" -l "${path}"
      RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR NOT rendered MATCHES "EXIT STATUS")
      message(FATAL_ERROR "man -l ${page}.1: ${warnings}")
    endif()
  endif()
endforeach()
if(NOT GROFF AND NOT MANDOC)
  message(WARNING "neither groff nor mandoc here: the man pages were not checked")
endif()

if(CMAKE_HOST_WIN32)
  set(null NUL)
else()
  set(null /dev/null)
endif()
foreach(program d88cut d88put d88merge)
  # No console for standard input: a Windows program alone on one waits.
  execute_process(COMMAND ${EMULATOR} "${PREFIX}/${BINDIR}/${program}${EXE_SUFFIX}"
    INPUT_FILE ${null} RESULT_VARIABLE status ERROR_VARIABLE usage)
  if(NOT status EQUAL 1 OR NOT usage MATCHES "^Usage: .*${program}.* (\\[d88file\\]|IMAGE.d88|-o NEW)")
    message(FATAL_ERROR "the installed ${program} did not run as it should: ${status} ${usage}")
  endif()
endforeach()
