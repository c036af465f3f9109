# Makes the packages of the build and checks what they hold: on Linux a
# .tar.gz and a .deb, which is also installed into a scratch root; from a
# Windows build a .zip. Called with BUILD, OUT, WINDOWS and VERSION set.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND cpack --config "${BUILD}/CPackConfig.cmake" -B "${OUT}"
  WORKING_DIRECTORY "${BUILD}" RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${log}")
endif()

function(list_archive archive out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf "${archive}" OUTPUT_VARIABLE listing
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "no ${archive}")
  endif()
  set(${out} "${listing}" PARENT_SCOPE)
endfunction()

function(expect_listed archive listing)
  foreach(file IN LISTS ARGN)
    string(FIND "${listing}" "${file}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${archive} does not hold ${file}:\n${listing}")
    endif()
  endforeach()
endfunction()

if(WINDOWS)
  set(zip "${OUT}/d88cut-${VERSION}-win64.zip")
  list_archive("${zip}" listing)
  expect_listed("${zip}" "${listing}" bin/d88cut.exe bin/d88info.exe bin/d88put.exe
                bin/d88merge.exe man1/d88cut.1 man1/d88put.1)
  return()
endif()

set(tgz "${OUT}/d88cut-${VERSION}-Linux.tar.gz")
list_archive("${tgz}" listing)
expect_listed("${tgz}" "${listing}" bin/d88cut bin/d88info bin/d88put bin/d88merge man1/d88cut.1
              man1/d88info.1 man1/d88put.1 man1/d88merge.1)

file(GLOB deb "${OUT}/d88cut_${VERSION}_*.deb")
if(NOT deb)
  message(FATAL_ERROR "no .deb in ${OUT}")
endif()
execute_process(COMMAND dpkg-deb -c "${deb}" OUTPUT_VARIABLE listing)
expect_listed("${deb}" "${listing}" ./usr/bin/d88cut ./usr/bin/d88info ./usr/bin/d88put
              ./usr/bin/d88merge ./usr/share/man/man1/d88cut.1 ./usr/share/man/man1/d88info.1
              ./usr/share/man/man1/d88put.1 ./usr/share/man/man1/d88merge.1)
execute_process(COMMAND dpkg-deb -f "${deb}" Package Version Description OUTPUT_VARIABLE fields)
expect_listed("${deb}" "${fields}" "Package: d88cut" "Version: ${VERSION}" "D88 floppy-disk image")

# Installed into a root of its own, with an empty package database.
set(root "${OUT}/root")
file(MAKE_DIRECTORY "${root}/var/lib/dpkg/info" "${root}/var/lib/dpkg/updates")
file(TOUCH "${root}/var/lib/dpkg/status")
execute_process(COMMAND dpkg --root=${root} --force-depends --force-not-root --log=/dev/null
                        -i "${deb}"
  RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg -i into ${root} failed: ${log}")
endif()
foreach(program d88cut d88put)
  execute_process(COMMAND "${root}/usr/bin/${program}" RESULT_VARIABLE status ERROR_VARIABLE usage)
  if(NOT status EQUAL 1 OR NOT usage MATCHES "Usage: .*${program} (\\[d88file\\]|IMAGE.d88)")
    message(FATAL_ERROR "the installed ${program} did not run as it should: ${status} ${usage}")
  endif()
endforeach()
