#include "stretches.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

constexpr bool FitsTheLimits(const Stretch& stretch) {
  return stretch.length <= kLongestStretch && stretch.n >= 0 &&
         stretch.fileCount * stretch.fileLength <= stretch.length;
}

template <size_t count> constexpr bool AllFitTheLimits(const Stretch (&stretches)[count]) {
  for (const Stretch& stretch : stretches) {
    if (!FitsTheLimits(stretch)) {
      return false;
    }
  }
  return true;
}

static_assert(AllFitTheLimits(kProgramDiskStretches) && AllFitTheLimits(kUserDiskStretches),
              "every stretch fits the longest run, and its files fit in it");

} // namespace

Recipe RecipeOf(DiskKind kind) {
  switch (kind) {
  case DiskKind::Program:
    return {kProgramDiskStretches, static_cast<int32_t>(std::size(kProgramDiskStretches))};
  case DiskKind::User:
    return {kUserDiskStretches, static_cast<int32_t>(std::size(kUserDiskStretches))};
  case DiskKind::Unknown:
    break;
  }
  return {nullptr, 0};
}

void FileName(const Stretch& stretch, int32_t index, char* name, size_t nameSize) {
  if (stretch.firstNumber == 0) {
    std::snprintf(name, nameSize, "%s", stretch.name);
  } else {
    std::snprintf(name, nameSize, "%s%03d", stretch.name,
                  static_cast<int>(stretch.firstNumber + index));
  }
}

SectorSpan SectorsHolding(int32_t from, int32_t to, int32_t sectorLength, int32_t sectorsRead) {
  const int32_t first = std::min(from / sectorLength, sectorsRead);
  const int32_t end = std::min((to + sectorLength - 1) / sectorLength, sectorsRead);
  return {first, std::max(first, end)};
}

int32_t SectorsRead(int32_t bytesRead, int32_t sectorLength) {
  return (bytesRead + sectorLength - 1) / sectorLength;
}
