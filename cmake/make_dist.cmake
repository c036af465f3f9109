# Makes a release in dist/ from the builds that the workflows made and
# tested, and runs nothing else: the Linux tarball and .deb from
# build-release/, the Windows zip from build-windows/, the page from
# build-web-release/, the source as git archive makes it, the sample image
# that the test kit makes, and SHA256SUMS over the six. Each package holds
# the user's guide of its system (packaging/*-README*.txt), in English and
# in Japanese, and the sample. tests/all.cmake runs the
# workflows first, as a release made by hand does:
#   cmake --workflow --preset release && cmake --workflow --preset windows &&
#   cmake --workflow --preset web-release && cmake -P cmake/make_dist.cmake
# Every archive is made to be the same bytes from the same commit, wherever
# it is built: times from the commit (SOURCE_DATE_EPOCH), names sorted,
# owners fixed. The programs and their version are those of the builds'
# programs.cmake.
#   cmake [-DSOURCE=... -DBUILD=... -DWINDOWS_BUILD=... -DWEB_BUILD=...]
#         [-DONLY=linux -DOUT=... -DEPOCH=...] -P cmake/make_dist.cmake
# With ONLY=linux, only the tarball and the .deb, from BUILD alone, into OUT;
# EPOCH stands for the commit's time where SOURCE has no history.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

if(NOT SOURCE)
  get_filename_component(SOURCE "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
endif()
if(NOT BUILD)
  set(BUILD ${SOURCE}/build-release)
endif()
if(NOT WINDOWS_BUILD)
  set(WINDOWS_BUILD ${SOURCE}/build-windows)
endif()
if(NOT WEB_BUILD)
  set(WEB_BUILD ${SOURCE}/build-web-release)
endif()

# What a build holds, as its configure wrote it; missing, its workflow has
# not run.
function(read_build build workflow)
  if(NOT EXISTS ${build}/programs.cmake)
    message(FATAL_ERROR "${build} holds no build: run cmake --workflow --preset ${workflow} first")
  endif()
  include(${build}/programs.cmake)
  set(D88CUT_VERSION ${D88CUT_VERSION} PARENT_SCOPE)
  set(D88CUT_HOMEPAGE ${D88CUT_HOMEPAGE} PARENT_SCOPE)
  set(D88CUT_BUG_REPORTS ${D88CUT_BUG_REPORTS} PARENT_SCOPE)
  set(D88CUT_PROGRAMS ${D88CUT_PROGRAMS} PARENT_SCOPE)
  set(D88CUT_PROGRAM_FOLDERS ${D88CUT_PROGRAM_FOLDERS} PARENT_SCOPE)
endfunction()

# A file the release packs, which its build's workflow makes.
function(require file workflow)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${file} is missing: run cmake --workflow --preset ${workflow} first")
  endif()
endfunction()

read_build(${BUILD} release)
set(version ${D88CUT_VERSION})
set(homepage ${D88CUT_HOMEPAGE})
set(bug_reports ${D88CUT_BUG_REPORTS})
set(programs ${D88CUT_PROGRAMS})
set(folders ${D88CUT_PROGRAM_FOLDERS})
include(${CMAKE_CURRENT_LIST_DIR}/release_names.cmake)
foreach(program folder IN ZIP_LISTS programs folders)
  require(${BUILD}/${folder}/${program} release)
endforeach()
require(${BUILD}/testkit/make_images release)
if(NOT ONLY STREQUAL "linux")
  read_build(${WINDOWS_BUILD} windows)
  if(NOT D88CUT_VERSION STREQUAL version OR NOT D88CUT_PROGRAMS STREQUAL programs)
    message(FATAL_ERROR "${WINDOWS_BUILD} holds ${D88CUT_PROGRAMS} ${D88CUT_VERSION}, ${BUILD} "
                        "${programs} ${version}: run cmake --workflow --preset windows again")
  endif()
  set(windows_folders ${D88CUT_PROGRAM_FOLDERS})
  foreach(program folder IN ZIP_LISTS programs windows_folders)
    require(${WINDOWS_BUILD}/${folder}/${program}.exe windows)
  endforeach()
  require(${WEB_BUILD}/d88cut.html web-release)
endif()

if(NOT OUT)
  # dist/ holds this release alone, never a file of an earlier one.
  set(OUT ${SOURCE}/dist)
  file(REMOVE_RECURSE ${OUT})
endif()
if(EPOCH)
  set(epoch ${EPOCH})
else()
  execute_process(COMMAND git -C ${SOURCE} log -1 --format=%ct
    OUTPUT_VARIABLE epoch RESULT_VARIABLE from_git OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT from_git EQUAL 0 OR epoch STREQUAL "")
    set(epoch 1767225600) # a tree with no history: 2026-01-01
  endif()
endif()
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
set(ENV{TZ} UTC)
set(ENV{LC_ALL} C.UTF-8)

set(stage ${BUILD}/dist-stage)
file(REMOVE_RECURSE ${stage})
file(MAKE_DIRECTORY ${stage} ${OUT})

# Text with the line ends of Windows.
function(crlf from to)
  file(READ ${from} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()

# Every file of `tree` at the commit's time, so that no archive holds a
# time of its build.
function(touch_tree tree)
  run(find ${tree} -exec touch -h -d @${epoch} {} +)
endfunction()

# The user's guide of `system` ("linux", "windows") in `language` ("",
# "-ja"), with the release's version, home page and address for problems.
function(write_guide system language to)
  set(VERSION ${version})
  set(HOMEPAGE ${homepage})
  set(BUG_REPORTS ${bug_reports})
  configure_file(${SOURCE}/packaging/${system}-README${language}.txt ${to} @ONLY)
endfunction()
foreach(system linux windows)
  foreach(language "" -ja)
    write_guide(${system} "${language}" ${stage}/${system}-README${language}.txt)
  endforeach()
endforeach()

# The sample to try the programs on: the test kit's demo image, a program
# disk of generated bytes, named so that nobody takes it for a real disk
# (release_names.cmake).
run(${BUILD}/testkit/make_images demo ${stage}/sample)
file(RENAME ${stage}/sample/demo.d88 ${stage}/${sample})

# ---- Linux: the tarball
file(MAKE_DIRECTORY ${stage}/${linux}/bin ${stage}/${linux}/share/man/man1)
foreach(program folder IN ZIP_LISTS programs folders)
  run(strip --strip-all --remove-section=.comment -o ${stage}/${linux}/bin/${program} ${BUILD}/${folder}/${program})
  file(COPY ${BUILD}/man/${program}.1 DESTINATION ${stage}/${linux}/share/man/man1)
endforeach()
file(COPY ${SOURCE}/LICENSE ${SOURCE}/CHANGELOG.md ${stage}/${sample} DESTINATION ${stage}/${linux})
file(COPY_FILE ${stage}/linux-README.txt ${stage}/${linux}/README.txt)
file(COPY_FILE ${stage}/linux-README-ja.txt ${stage}/${linux}/README-ja.txt)
touch_tree(${stage}/${linux})
execute_process(
  COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@${epoch}
          --mode=u=rwX,go=rX --format=gnu -C ${stage} -cf - ${linux}
  COMMAND gzip -9n
  OUTPUT_FILE ${OUT}/${linux}.tar.gz RESULT_VARIABLE tar)
if(NOT tar EQUAL 0)
  message(FATAL_ERROR "could not make ${linux}.tar.gz")
endif()

# ---- Linux: the .deb, its man pages and documents compressed, its
# dependencies as dpkg-shlibdeps finds them.
# Laid out as a Debian source tree, where dpkg-shlibdeps looks for it.
set(root ${stage}/source/debian/d88cut)
set(doc ${root}/usr/share/doc/d88cut)
file(MAKE_DIRECTORY ${root}/DEBIAN ${root}/usr/bin ${root}/usr/share/man/man1 ${doc}/examples)
set(binaries)
foreach(program IN LISTS programs)
  file(COPY ${stage}/${linux}/bin/${program} DESTINATION ${root}/usr/bin)
  list(APPEND binaries debian/d88cut/usr/bin/${program})
  execute_process(COMMAND gzip -9n -c ${stage}/${linux}/share/man/man1/${program}.1
    OUTPUT_FILE ${root}/usr/share/man/man1/${program}.1.gz)
endforeach()
file(COPY ${SOURCE}/packaging/copyright DESTINATION ${doc})
execute_process(COMMAND gzip -9n -c ${SOURCE}/CHANGELOG.md OUTPUT_FILE ${doc}/changelog.gz)
execute_process(COMMAND gzip -9n -c ${stage}/linux-README.txt OUTPUT_FILE ${doc}/README.gz)
execute_process(COMMAND gzip -9n -c ${stage}/linux-README-ja.txt OUTPUT_FILE ${doc}/README.ja.gz)
file(COPY ${stage}/${sample} DESTINATION ${doc}/examples)
string(TIMESTAMP changed "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${stage}/changelog.Debian
  "d88cut (${version}) unstable; urgency=medium\n\n"
  "  * The upstream release ${version}: see changelog.gz.\n\n"
  " -- d88cut maintainers <${bug_reports}>  ${changed}\n")
execute_process(COMMAND gzip -9n -c ${stage}/changelog.Debian OUTPUT_FILE ${doc}/changelog.Debian.gz)
file(WRITE ${stage}/source/debian/control "Source: d88cut\n\nPackage: d88cut\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O ${binaries}
  WORKING_DIRECTORY ${stage}/source OUTPUT_VARIABLE shlibs RESULT_VARIABLE found)
if(NOT found EQUAL 0 OR NOT shlibs MATCHES "shlibs:Depends=([^\n]*)")
  message(FATAL_ERROR "dpkg-shlibdeps found no dependencies: ${shlibs}")
endif()
set(depends ${CMAKE_MATCH_1})
execute_process(COMMAND du -sk --apparent-size ${root}/usr OUTPUT_VARIABLE size)
string(REGEX MATCH "^[0-9]+" size "${size}")
file(WRITE ${root}/DEBIAN/control
  "Package: d88cut\n"
  "Version: ${version}\n"
  "Architecture: amd64\n"
  "Maintainer: d88cut maintainers <${bug_reports}>\n"
  "Installed-Size: ${size}\n"
  "Depends: ${depends}\n"
  "Section: utils\n"
  "Priority: optional\n"
  "Homepage: ${homepage}\n"
  "Description: cut the data files out of a D88 floppy-disk image\n"
  " d88cut finds the program disk or the user disk of one piece of software in\n"
  " a D88 floppy-disk image and cuts fixed stretches of its sectors into data\n"
  " files; d88put puts them back into a copy of the image; d88info lists what\n"
  " any D88 image holds; d88merge makes several dumps of one worn disk into one;\n"
  " d88conv writes other image formats as D88 images.\n")
file(GLOB_RECURSE payload RELATIVE ${root} ${root}/usr/*)
list(SORT payload)
set(sums "")
foreach(file IN LISTS payload)
  file(MD5 ${root}/${file} md5)
  string(APPEND sums "${md5}  ${file}\n")
endforeach()
file(WRITE ${root}/DEBIAN/md5sums "${sums}")
run(chmod -R u=rwX,go=rX ${root})
touch_tree(${root})
run(dpkg-deb --root-owner-group -Zxz --build ${root} ${OUT}/${deb})

if(ONLY STREQUAL "linux")
  return()
endif()

# ---- Windows: the zip, with the help as text instead of man pages
file(MAKE_DIRECTORY ${stage}/${windows})
set(zipped)
foreach(program folder IN ZIP_LISTS programs windows_folders)
  run(x86_64-w64-mingw32-strip --strip-all --remove-section=.comment -o ${stage}/${windows}/${program}.exe
      ${WINDOWS_BUILD}/${folder}/${program}.exe)
  execute_process(COMMAND groff -man -Tutf8 -rLL=78n -P-cbou ${BUILD}/man/${program}.1
    OUTPUT_FILE ${stage}/${program}.txt RESULT_VARIABLE rendered)
  if(NOT rendered EQUAL 0)
    message(FATAL_ERROR "groff could not render ${program}.1")
  endif()
  crlf(${stage}/${program}.txt ${stage}/${windows}/${program}.txt)
  list(APPEND zipped ${program}.exe ${program}.txt)
endforeach()
crlf(${stage}/windows-README.txt ${stage}/${windows}/README.txt)
# Notepad reads a file with a byte order mark as UTF-8 on every Windows.
string(ASCII 239 187 191 byte_order_mark)
file(READ ${stage}/windows-README-ja.txt guide)
file(WRITE ${stage}/windows-README-ja-bom.txt "${byte_order_mark}${guide}")
crlf(${stage}/windows-README-ja-bom.txt ${stage}/${windows}/README-ja.txt)
crlf(${SOURCE}/LICENSE ${stage}/${windows}/LICENSE.txt)
crlf(${SOURCE}/CHANGELOG.md ${stage}/${windows}/CHANGELOG.txt)
file(COPY ${stage}/${sample} DESTINATION ${stage}/${windows})
list(APPEND zipped README.txt README-ja.txt LICENSE.txt CHANGELOG.txt ${sample})
list(SORT zipped)
set(ENV{NODE_PATH} ${WEB_BUILD}/web/npm/node_modules)
run(node ${SOURCE}/cmake/zip.mjs ${OUT}/${windows}.zip ${epoch} ${stage} ${windows} ${zipped})

# ---- The page, and the sample beside the packages
file(COPY_FILE ${WEB_BUILD}/d88cut.html ${OUT}/${page_file})
file(COPY_FILE ${stage}/${sample} ${OUT}/${sample})

# ---- The source, as git archive writes the commit: the same bytes every
# time, and the same as `git archive --prefix=d88cut-VERSION/ COMMIT | gzip
# -9n` anywhere. A tree with changes not committed is archived as it is,
# through a commit of its own at the commit's time, made with an index of
# its own, so that the archive is what was built.
execute_process(COMMAND git -C ${SOURCE} rev-parse --verify HEAD
  OUTPUT_VARIABLE commit RESULT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT found EQUAL 0)
  message(FATAL_ERROR "${SOURCE} is no git repository: the source archive is made from its commit")
endif()
execute_process(COMMAND git -C ${SOURCE} status --porcelain --untracked-files=no
  OUTPUT_VARIABLE changed)
if(NOT changed STREQUAL "")
  set(ENV{GIT_INDEX_FILE} ${stage}/source-index)
  run(git -C ${SOURCE} read-tree HEAD)
  run(git -C ${SOURCE} add -u)
  execute_process(COMMAND git -C ${SOURCE} write-tree OUTPUT_VARIABLE tree
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  unset(ENV{GIT_INDEX_FILE})
  foreach(who AUTHOR COMMITTER)
    set(ENV{GIT_${who}_NAME} "d88cut release")
    set(ENV{GIT_${who}_EMAIL} "${bug_reports}")
    set(ENV{GIT_${who}_DATE} "${epoch} +0000")
  endforeach()
  execute_process(COMMAND git -C ${SOURCE} commit-tree ${tree} -p ${commit}
    -m "The tree of ${commit} with the changes not committed"
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE)
  message(WARNING "${source_name}.tar.gz holds changes that are not committed: commit them, "
                  "and tag the commit, for a release")
endif()
execute_process(
  COMMAND git -C ${SOURCE} archive --format=tar --prefix=${source_name}/ ${commit}
  COMMAND gzip -9n
  OUTPUT_FILE ${OUT}/${source_name}.tar.gz RESULT_VARIABLE archived)
if(NOT archived EQUAL 0)
  message(FATAL_ERROR "git archive could not make ${source_name}.tar.gz")
endif()

# ---- SHA256SUMS, as sha256sum writes them and sha256sum -c reads them
set(sums "")
foreach(name IN LISTS packages)
  file(SHA256 ${OUT}/${name} hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")
message(STATUS "==== the release is in ${OUT}")
