// d88merge's findings in words: the line of each sector that needed a
// rule, the disk headers that differ, the summary, and the tracks still
// unverified with those worth dumping again. Each line ends in "\n".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d88_format.h"
#include "findings.h"
#include "track_merge.h"

namespace d88 {

// "dump 2" or "dumps 1, 3", by the dumps' places 0, 1, ... on the command
// line, told from 1.
std::string DumpList(const std::vector<int32_t>& dumps);

// "1 byte" or "1,344 bytes".
std::string Counted(int64_t count, const char* one, const char* many);

// The line of a sector that needed a rule, of `dumps` dumps with `prefer`
// the preferred one (-1 for none); empty for one clean in every dump.
std::string SectorLine(int32_t disk, int32_t track, const MergedSector& sector, int32_t dumps,
                       int32_t prefer);

// "disk 0: dump 3: write protection differs; the new image has dump 1's",
// for each dump whose disk header differs from the first dump's.
std::string HeaderLines(int32_t disk, const std::vector<DiskHeader>& headers);

// The new image of dumps dropped onto d88merge in a window: beside the
// first dump, named after it ("dump1.d88" -> "dump1-merged.d88").
std::string MergedNameBeside(const char* firstDump);

// The summary; then, where NEW holds sectors it could not prove, a line for
// each such track and the tracks to dump again.
std::string SummaryLines(int32_t disks, const Tally& tally,
                         const std::vector<DoubtfulTrack>& doubtful);

} // namespace d88
