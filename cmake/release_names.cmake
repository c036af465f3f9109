# The names of a release's files in dist/, from its version, for
# cmake/make_dist.cmake, which writes them, and tests/release_check.cmake,
# which checks them. Included where `version` holds the release's version.
set(linux d88cut-${version}-linux-x86_64)
set(windows d88cut-${version}-windows-x86_64)
set(deb d88cut_${version}_amd64.deb)
set(source_name d88cut-${version})
set(page_file d88cut-${version}.html)
set(sample d88cut-synthetic-sample.d88)
# Every file of a release but SHA256SUMS, in the order SHA256SUMS lists them.
set(packages ${page_file} ${windows}.zip ${linux}.tar.gz ${deb} ${source_name}.tar.gz ${sample})
