// Tells a D88 image, damaged or not, from a file that is none: text,
// random bytes, zeros.
#include "d88_check.h"

namespace d88 {

namespace {

bool DiskLooksLikeD88(D88Image& image, int32_t index, int64_t fileSize) {
  Disk disk;
  if (!image.ReadDisk(index, disk)) {
    return false;
  }
  const uint32_t headerSize = HeaderSizeOf(disk.tableEntries);
  bool tableFits = disk.size >= headerSize && disk.offset + disk.size <= fileSize;
  for (int32_t track = 0; track < disk.tableEntries; ++track) {
    const uint32_t offset = disk.trackOffsets[track];
    tableFits = tableFits && (offset == 0 || (offset >= headerSize && offset <= disk.size));
    if (offset == 0 || disk.offset + offset >= fileSize) {
      continue;
    }
    Sector first;
    if (image.WalkTrack(disk, track).Next(first) && first.header.n <= 8) {
      return true;
    }
    if (image.ReadErrors() > 0) {
      return false;
    }
  }
  return tableFits;
}

} // namespace

bool LooksLikeD88(D88Image& image, int64_t fileSize, const char*& why) {
  why = "";
  if (image.DiskCount() == 0) {
    why = "it is shorter than one disk header (688 bytes)";
    return false;
  }
  for (int32_t disk = 0; disk < image.DiskCount() && image.ReadErrors() == 0; ++disk) {
    if (DiskLooksLikeD88(image, disk, fileSize)) {
      return true;
    }
  }
  why = "none of the disk headers it would hold has a size and tracks that fit, and no track "
        "starts with a sector header";
  return false;
}

} // namespace d88
