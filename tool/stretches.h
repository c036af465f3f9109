// The stretches of sectors that d88cut cuts into files: one description
// that the recipes and every program that tells of them walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recognition.h"

// A run of consecutive sectors and the files cut from it, one after the
// other from its first byte. With 16 sectors of 256 bytes to a track, a run
// steps to the other side of the cylinder after R 16, and from side 1 on to
// the next cylinder.
struct Stretch {
  int32_t track, c, h, r, n; // the run's first sector
  int32_t length;            // bytes the run reads
  const char* name;          // the file's name, or the prefix of numbered names
  int32_t firstNumber;       // of three-digit numbered names; 0: one file, `name`
  int32_t fileCount;
  int32_t fileLength;
};

// A single file whose run read nothing is not written at all; numbered
// files are all written, whatever their run read.
constexpr Stretch kProgramDiskStretches[] = {
    // Track 8 (C 4, H 0) R 9..16, then track 9 (C 4, H 1) R 1..16.
    {8, 4, 0, 9, 1, 6144, "ZARERU", 0, 1, 6144},
    // Track 25 (C 12, H 1) R 1 on: 91 sectors, 7 to a file.
    {25, 12, 1, 1, 1, 23296, "MA", 1, 13, 1792},
    // Track 79 (C 39, H 1) R 12..16, then track 80 (C 40, H 0) R 1..2.
    {79, 39, 1, 12, 1, 1792, "MB001", 0, 1, 1792},
};
constexpr Stretch kUserDiskStretches[] = {
    // Tracks 76 to 79 whole: 5 sectors to a file; the last 4 go to no file.
    {76, 38, 0, 1, 1, 16384, "MB", 2, 12, 1280},
};

struct Recipe {
  const Stretch* stretches;
  int32_t count;
};
constexpr int32_t kMostStretches = 3; // in one recipe

// The stretches of a disk of that kind; none for an unknown disk.
Recipe RecipeOf(DiskKind kind);

// The longest run of any stretch, in bytes; none has more sectors than
// RunSector entries of this count hold, as none is shorter than 128 bytes.
constexpr int32_t kLongestStretch = 23296;
constexpr int32_t kMostRunSectors = kLongestStretch / 128;

// The name of file `index` (0-based) of `stretch`, into `name`.
void FileName(const Stretch& stretch, int32_t index, char* name, size_t nameSize);

// The sectors of a run that hold bytes `from` up to `to` of it, as indexes
// [first, end) into the run's sectors, of which `sectorsRead` were read.
struct SectorSpan {
  int32_t first, end;
};
SectorSpan SectorsHolding(int32_t from, int32_t to, int32_t sectorLength, int32_t sectorsRead);

// The sectors that a run of `bytesRead` bytes read whole or in part.
int32_t SectorsRead(int32_t bytesRead, int32_t sectorLength);
