#include "stretches.h"

#include <algorithm>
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
static_assert(std::size(kProgramDiskStretches) <= kMostStretches &&
                  std::size(kUserDiskStretches) <= kMostStretches,
              "no recipe has more stretches than kMostStretches");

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
  // As "%s%03d" would write it, without the cost of a formatted print for
  // each of a run's files.
  size_t length = 0;
  for (const char* p = stretch.name; *p != '\0' && length + 1 < nameSize; ++p) {
    name[length++] = *p;
  }
  if (stretch.firstNumber != 0 && length + 4 <= nameSize) {
    const int32_t number = (stretch.firstNumber + index) % 1000;
    name[length++] = static_cast<char>('0' + number / 100);
    name[length++] = static_cast<char>('0' + number / 10 % 10);
    name[length++] = static_cast<char>('0' + number % 10);
  }
  name[length] = '\0';
}

SectorSpan SectorsHolding(int32_t from, int32_t to, int32_t sectorLength, int32_t sectorsRead) {
  const int32_t first = std::min(from / sectorLength, sectorsRead);
  const int32_t end = std::min((to + sectorLength - 1) / sectorLength, sectorsRead);
  return {first, std::max(first, end)};
}

int32_t SectorsRead(int32_t bytesRead, int32_t sectorLength) {
  return (bytesRead + sectorLength - 1) / sectorLength;
}
