# Checks the release that cmake/make_dist.cmake wrote in dist/: every package
# there and in SHA256SUMS, which sha256sum -c accepts; the zip and the
# tarball hold exactly their files, the user's guides of their system in
# English and Japanese and the sample among them, and no developers' README;
# the .deb, unpacked, cuts the sample as the build's d88cut does; every
# program tells the version of the build, and every Windows program carries
# it in its version information; the home page and the address for problems
# are the same everywhere; and the source archive, unpacked in another
# folder and built, gives the tarball and the .deb byte for byte. The
# programs and their version are those of the release build's
# programs.cmake.
#   cmake [-DSOURCE=... -DBUILD=...] -P tests/release_check.cmake
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/run.cmake)

function(expect_equal what got expected)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${what}:\n  got      [${got}]\n  expected [${expected}]")
  endif()
endfunction()

if(NOT SOURCE)
  get_filename_component(SOURCE "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
if(NOT BUILD)
  set(BUILD ${SOURCE}/build-release)
endif()
set(dist ${SOURCE}/dist)
set(build ${BUILD})
include(${build}/programs.cmake)
set(version ${D88CUT_VERSION})
set(programs ${D88CUT_PROGRAMS})
set(folders ${D88CUT_PROGRAM_FOLDERS})
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/release_names.cmake)

# ---- Every package, and SHA256SUMS over exactly them.
file(GLOB present RELATIVE ${dist} ${dist}/*)
set(expected ${packages} SHA256SUMS)
list(SORT present)
list(SORT expected)
expect_equal("the files in dist/" "${present}" "${expected}")
file(STRINGS ${dist}/SHA256SUMS sums)
set(summed)
foreach(line IN LISTS sums)
  if(NOT line MATCHES "^[0-9a-f]+  (.+)$")
    message(FATAL_ERROR "SHA256SUMS: not a line of sha256sum: ${line}")
  endif()
  list(APPEND summed ${CMAKE_MATCH_1})
endforeach()
expect_equal("the packages SHA256SUMS lists" "${summed}" "${packages}")
execute_process(COMMAND sha256sum --strict -c SHA256SUMS WORKING_DIRECTORY ${dist}
  OUTPUT_VARIABLE checked RESULT_VARIABLE status)
set(all_ok "0: ")
foreach(name IN LISTS packages)
  string(APPEND all_ok "${name}: OK\n")
endforeach()
expect_equal("sha256sum -c SHA256SUMS" "${status}: ${checked}" "${all_ok}")

# ---- What the zip and the tarball hold, and nothing else, in the order
# of their names.
set(zip_files)
set(tar_files)
foreach(name / /CHANGELOG.md /LICENSE /README-ja.txt /README.txt /${sample} /bin/ /share/
             /share/man/ /share/man/man1/)
  list(APPEND tar_files ${linux}${name})
endforeach()
foreach(name CHANGELOG.txt LICENSE.txt README-ja.txt README.txt ${sample})
  list(APPEND zip_files ${windows}/${name})
endforeach()
foreach(program IN LISTS programs)
  list(APPEND zip_files ${windows}/${program}.exe ${windows}/${program}.txt)
  list(APPEND tar_files ${linux}/bin/${program} ${linux}/share/man/man1/${program}.1)
endforeach()
list(SORT zip_files)
list(SORT tar_files)
foreach(archive IN ITEMS zip tar)
  if(archive STREQUAL "zip")
    set(file ${windows}.zip)
  else()
    set(file ${linux}.tar.gz)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${dist}/${file}
    OUTPUT_VARIABLE listed RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${file} can't be listed")
  endif()
  string(STRIP "${listed}" listed)
  string(REPLACE "\n" ";" listed "${listed}")
  expect_equal("the files of ${file}" "${listed}" "${${archive}_files}")
endforeach()

# The text help in the zip: no troff left in it, and Windows line ends.
set(scratch ${build}/release-check)
file(REMOVE_RECURSE ${scratch})
file(MAKE_DIRECTORY ${scratch}/zip ${scratch}/deb ${scratch}/run)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${dist}/${windows}.zip
  WORKING_DIRECTORY ${scratch}/zip)
foreach(name README ${programs})
  file(READ ${scratch}/zip/${windows}/${name}.txt hex HEX)
  string(REGEX REPLACE "(..)" "\\1 " bytes "${hex}")
  string(REPLACE "0d 0a " "" bytes "${bytes}")
  file(READ ${scratch}/zip/${windows}/${name}.txt text)
  # A lone line feed or carriage return, a backspace (overstrike), an
  # escape (colour), or a troff request or font change.
  if(bytes MATCHES "(^| )(0a|0d|08|1b) " OR text MATCHES "\n\\.(TH|SH|B|I) |\\\\f[BIR]")
    message(FATAL_ERROR "${name}.txt in the zip is not plain text with CRLF line ends")
  endif()
endforeach()

# ---- The user's guides, each package's own: not the developers' README
# (no build commands, no Markdown), every placeholder filled, the sample and
# the version named; the English one of the zip in ASCII, the Japanese one
# UTF-8 with a byte order mark, for Notepad, and CRLF like the rest.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${dist}/${linux}.tar.gz
  WORKING_DIRECTORY ${scratch})
run(dpkg-deb -x ${dist}/${deb} ${scratch}/deb)
execute_process(COMMAND gzip -dc ${scratch}/deb/usr/share/doc/d88cut/README.gz
  OUTPUT_FILE ${scratch}/deb-README.txt)
execute_process(COMMAND gzip -dc ${scratch}/deb/usr/share/doc/d88cut/README.ja.gz
  OUTPUT_FILE ${scratch}/deb-README-ja.txt)
if(EXISTS ${scratch}/deb/usr/share/doc/d88cut/README.md.gz)
  message(FATAL_ERROR "the .deb holds the developers' README")
endif()
file(READ ${SOURCE}/README.md front_page)
foreach(guide zip/${windows}/README.txt zip/${windows}/README-ja.txt ${linux}/README.txt
              ${linux}/README-ja.txt deb-README.txt deb-README-ja.txt)
  file(READ ${scratch}/${guide} text)
  if(text STREQUAL front_page OR text MATCHES "cmake --|\\]\\(|@[A-Z_]+@" OR
     NOT text MATCHES "${sample}" OR NOT text MATCHES "d88cut ${version} ")
    message(FATAL_ERROR "${guide} is not the user's guide of version ${version}")
  endif()
  if(NOT guide MATCHES "-ja" AND NOT text MATCHES "man d88cut|d88cut[.]txt")
    message(FATAL_ERROR "${guide} does not point to the programs' help")
  endif()
endforeach()
file(READ ${scratch}/zip/${windows}/README.txt hex HEX)
if(hex MATCHES "^(..)*[89a-f].")
  message(FATAL_ERROR "README.txt in the zip is not ASCII")
endif()
file(READ ${scratch}/zip/${windows}/README-ja.txt hex HEX)
execute_process(COMMAND iconv -f UTF-8 -t UTF-16LE ${scratch}/zip/${windows}/README-ja.txt
  OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE status)
# "説明書" (guide), in UTF-8.
if(NOT hex MATCHES "^efbbbf" OR NOT status EQUAL 0 OR NOT hex MATCHES "e8aaace6988ee69bb8")
  message(FATAL_ERROR "README-ja.txt in the zip is not Japanese in UTF-8 with a byte order mark")
endif()
foreach(guide README.txt README-ja.txt)
  file(READ ${scratch}/${linux}/${guide} tarball_guide)
  file(READ ${scratch}/deb-${guide} deb_guide)
  expect_equal("the .deb's ${guide} and the tarball's" "${deb_guide}" "${tarball_guide}")
endforeach()

# ---- The sample is the test kit's demo image, the same in every package
# and beside them; the .deb, unpacked, cuts it exactly as the build's d88cut.
execute_process(COMMAND ${build}/testkit/make_images demo ${scratch} OUTPUT_QUIET
  RESULT_VARIABLE status)
expect_equal("make_images demo" "${status}" "0")
file(SHA256 ${scratch}/demo.d88 expected)
foreach(copy ${dist}/${sample} ${scratch}/zip/${windows}/${sample} ${scratch}/${linux}/${sample}
        ${scratch}/deb/usr/share/doc/d88cut/examples/${sample})
  file(SHA256 ${copy} got)
  expect_equal("${copy}, the sample" "${got}" "${expected}")
endforeach()
list(FIND programs d88cut at)
list(GET folders ${at} folder)
foreach(side build deb)
  if(side STREQUAL "build")
    set(d88cut ${build}/${folder}/d88cut)
  else()
    set(d88cut ${scratch}/deb/usr/bin/d88cut)
  endif()
  file(MAKE_DIRECTORY ${scratch}/run/${side})
  execute_process(COMMAND ${d88cut} ${dist}/${sample} WORKING_DIRECTORY ${scratch}/run/${side}
    RESULT_VARIABLE ${side}_status OUTPUT_VARIABLE ${side}_out ERROR_VARIABLE ${side}_err)
  file(GLOB ${side}_files RELATIVE ${scratch}/run/${side} ${scratch}/run/${side}/*)
  list(SORT ${side}_files)
endforeach()
expect_equal("the .deb's d88cut: status, standard error" "${deb_status}:${deb_err}" "0:")
expect_equal("the .deb's d88cut: standard output" "${deb_out}" "${build_out}")
expect_equal("the .deb's d88cut: the files" "${deb_files}"
  "MA001;MA002;MA003;MA004;MA005;MA006;MA007;MA008;MA009;MA010;MA011;MA012;MA013;MB001;ZARERU")
foreach(name IN LISTS deb_files)
  file(SHA256 ${scratch}/run/deb/${name} got)
  file(SHA256 ${scratch}/run/build/${name} expected)
  expect_equal("${name} from the .deb's d88cut" "${got}" "${expected}")
endforeach()

# It installs as packages do, into a root of its own with an empty package
# database, with its man pages where man finds them.
set(root ${scratch}/root)
file(MAKE_DIRECTORY ${root}/var/lib/dpkg/info ${root}/var/lib/dpkg/updates)
file(TOUCH ${root}/var/lib/dpkg/status)
run(dpkg --root=${root} --force-depends --force-not-root --force-script-chrootless
    --log=/dev/null -i ${dist}/${deb})
foreach(program IN LISTS programs)
  if(NOT EXISTS ${root}/usr/bin/${program} OR NOT EXISTS ${root}/usr/share/man/man1/${program}.1.gz)
    message(FATAL_ERROR "the installed package has no ${program} or no man page of it")
  endif()
endforeach()

# The Linux guides show the sample's first lines of d88info as d88info
# prints them.
file(COPY ${dist}/${sample} DESTINATION ${scratch}/run)
execute_process(COMMAND ${scratch}/deb/usr/bin/d88info ${sample} WORKING_DIRECTORY ${scratch}/run
  OUTPUT_VARIABLE listing)
string(REGEX MATCH "^[^\n]*\n[^\n]*\n[^\n]*\n" head "${listing}")
# Indented as the guides show commands and what they print.
string(STRIP "${head}" head)
string(REPLACE "\n" "\n    " head "    ${head}")
foreach(guide README.txt README-ja.txt)
  file(READ ${scratch}/${linux}/${guide} text)
  string(FIND "${text}" "| head -n 3\n${head}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "${linux}/${guide} does not show d88info's first lines of the sample:\n${head}")
  endif()
endforeach()
file(REMOVE ${scratch}/run/${sample})

# ---- Each program of the .deb and the tarball tells the project's version.
foreach(folder ${scratch}/deb/usr/bin ${scratch}/${linux}/bin)
  foreach(program IN LISTS programs)
    execute_process(COMMAND ${folder}/${program} --version WORKING_DIRECTORY ${scratch}/run
      RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    expect_equal("${folder}/${program} --version" "${status}:${out}${err}"
      "0:${program} ${version}\n")
  endforeach()
endforeach()
foreach(page IN LISTS programs)
  file(STRINGS ${scratch}/${linux}/share/man/man1/${page}.1 title REGEX "^\\.TH ")
  if(NOT title MATCHES "\"${version}\"|d88cut ${version}")
    message(FATAL_ERROR "${page}.1 does not name version ${version}: ${title}")
  endif()
endforeach()

# ---- Each Windows program's version information, as binutils' windres
# reads it back from the program: the product, the version, what the
# program is, the licence.
find_program(WINDRES NAMES x86_64-w64-mingw32-windres windres REQUIRED)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${WINDRES} -i ${scratch}/zip/${windows}/${program}.exe -O rc
    OUTPUT_VARIABLE resources RESULT_VARIABLE status ERROR_VARIABLE err)
  string(REPLACE "." ", " numbers "${version}")
  foreach(field "FILEVERSION ${numbers}, 0" "PRODUCTVERSION ${numbers}, 0"
                "VALUE \"FileVersion\", \"${version}\"" "VALUE \"ProductVersion\", \"${version}\""
                "VALUE \"ProductName\", \"d88cut\"" "VALUE \"FileDescription\", \"${program} - "
                "VALUE \"OriginalFilename\", \"${program}.exe\"" "MIT License")
    string(FIND "${resources}" "${field}" at)
    if(NOT status EQUAL 0 OR at LESS 0)
      message(FATAL_ERROR "${program}.exe has no version information with ${field}: ${err}${resources}")
    endif()
  endforeach()
endforeach()

# ---- The home page and the address for problems, from CMakeLists.txt, in
# the .deb's control file, the man pages, the guides and both front pages.
execute_process(COMMAND dpkg-deb -f ${dist}/${deb} Homepage Maintainer OUTPUT_VARIABLE fields)
expect_equal("the .deb's Homepage and Maintainer" "${fields}"
  "Homepage: ${D88CUT_HOMEPAGE}\nMaintainer: d88cut maintainers <${D88CUT_BUG_REPORTS}>\n")
foreach(file IN LISTS programs)
  list(APPEND pointing ${scratch}/${linux}/share/man/man1/${file}.1)
endforeach()
foreach(file IN LISTS pointing ITEMS ${SOURCE}/README.md ${SOURCE}/README.ja.md
             ${scratch}/${linux}/README.txt ${scratch}/${linux}/README-ja.txt
             ${scratch}/zip/${windows}/README.txt ${scratch}/zip/${windows}/README-ja.txt)
  file(READ ${file} text)
  string(FIND "${text}" "${D88CUT_HOMEPAGE}" home)
  string(FIND "${text}" "${D88CUT_BUG_REPORTS}" reports)
  if(home LESS 0 OR reports LESS 0)
    message(FATAL_ERROR "${file} does not give the home page ${D88CUT_HOMEPAGE} and the address "
                        "for problems ${D88CUT_BUG_REPORTS} that CMakeLists.txt sets")
  endif()
endforeach()

file(READ ${dist}/${page_file} page)
if(NOT page MATCHES "d88cut ${version}" OR NOT page MATCHES "MIT License")
  message(FATAL_ERROR "the page names no version or carries no licence")
endif()

# ---- The source archive is what git archive makes of the commit, when
# every change is committed; unpacked in another folder under another
# name, it builds, and gives the same tarball and .deb byte for byte.
execute_process(COMMAND git -C ${SOURCE} status --porcelain --untracked-files=no
  OUTPUT_VARIABLE changed RESULT_VARIABLE status)
expect_equal("git status" "${status}" "0")
if(changed STREQUAL "")
  execute_process(COMMAND git -C ${SOURCE} archive --format=tar --prefix=${source_name}/ HEAD
    COMMAND gzip -9n OUTPUT_FILE ${scratch}/archive.tar.gz)
  file(SHA256 ${scratch}/archive.tar.gz expected)
  file(SHA256 ${dist}/${source_name}.tar.gz got)
  expect_equal("${source_name}.tar.gz against git archive of HEAD" "${got}" "${expected}")
endif()
file(MAKE_DIRECTORY ${scratch}/elsewhere)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${dist}/${source_name}.tar.gz
  WORKING_DIRECTORY ${scratch}/elsewhere RESULT_VARIABLE status)
expect_equal("unpacking ${source_name}.tar.gz" "${status}" "0")
set(other ${scratch}/elsewhere/${source_name})
execute_process(COMMAND git -C ${SOURCE} log -1 --format=%ct OUTPUT_VARIABLE epoch
  OUTPUT_STRIP_TRAILING_WHITESPACE)
run(${CMAKE_COMMAND} -S ${other} --preset release)
run(${CMAKE_COMMAND} --build ${other}/build-release --target ${programs} make_images)
run(${CMAKE_COMMAND} -DSOURCE=${other} -DBUILD=${other}/build-release
    -DONLY=linux -DOUT=${scratch}/second -DEPOCH=${epoch} -P ${SOURCE}/cmake/make_dist.cmake)
foreach(file ${linux}.tar.gz ${deb})
  file(SHA256 ${dist}/${file} first)
  file(SHA256 ${scratch}/second/${file} second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "${file} differs when built in ${other}: run diffoscope on the two")
  endif()
endforeach()
file(REMOVE_RECURSE ${scratch})
message(STATUS "the release in ${dist} is whole, works and builds again the same")
