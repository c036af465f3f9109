#include "recognition.h"

#include <cstring>

const char ProgramDiskSignature[18] = "TEMBUXA      Sys ";
const char UserDiskSignature[18] = "USERDISK     Sys ";

namespace {

constexpr int32_t kSignatureOffset = 1;
constexpr int32_t kSignatureLength = 17;
static_assert(kSignatureOffset + kSignatureLength == kSignatureEnd, "signature ends at byte 18");

DiskKind KindOf(const uint8_t* firstSector, int32_t got) {
  if (got < kSignatureEnd) {
    return DiskKind::Unknown;
  }
  const uint8_t* compared = firstSector + kSignatureOffset;
  if (std::memcmp(compared, ProgramDiskSignature, kSignatureLength) == 0) {
    return DiskKind::Program;
  }
  if (std::memcmp(compared, UserDiskSignature, kSignatureLength) == 0) {
    return DiskKind::User;
  }
  return DiskKind::Unknown;
}

} // namespace

Recognition RecognizeDisk(D88Image& image, int32_t index, uint8_t* firstSector) {
  image.SelectDisk(index);
  image.SetSectorRange(1, 16);
  const int32_t got = image.ReadSector(0, 0, 0, 1, 1, firstSector, kFirstSectorProbe);
  return {KindOf(firstSector, got), got};
}
