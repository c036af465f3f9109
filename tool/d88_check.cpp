/*
 * Judges whether an opened image is plausibly D88: a known disk settles it, otherwise disks are
 * tried in file order until one passes or a read fails.
 */
#include "d88_check.h"

namespace {

bool DiskLooksLikeD88(D88Image& image, int32_t index, int64_t fileSize) {
  if (!image.SelectDisk(index)) {
    return false;
  }
  const int64_t start = image.DiskOffset(index);
  bool tableFits = image.DiskSize() >= kDiskHeaderSize && start + image.DiskSize() <= fileSize;
  for (int32_t track = 0; track < kTrackCount; ++track) {
    const uint32_t offset = image.TrackOffset(track);
    tableFits =
        tableFits && (offset == 0 || (offset >= kDiskHeaderSize && offset <= image.DiskSize()));
    if (offset == 0 || start + offset >= fileSize) {
      continue;
    }
    SectorHeader first;
    // One plausible header is enough even when the table doesn't fit, so a truncated image can
    // pass; N 8 means 128 << 8 = 32768 bytes.
    if (image.ReadTrackHeaders(track, &first, 1) == 1 && ReadLe16(first.sectorCount) != 0 &&
        first.n <= 8) {
      return true;
    }
    // Without this, a failed read could still end in true through tableFits.
    if (image.ReadErrors() > 0) {
      return false;
    }
  }
  // An unformatted disk, every offset 0, passes here on its size alone.
  return tableFits;
}

} // namespace

bool LooksLikeD88(D88Image& image, int64_t fileSize, const KnownDisk& known, const char*& why) {
  why = "";
  if (image.DiskCount() == 0) {
    why = "it is shorter than one disk header (688 bytes)";
    return false;
  }
  if (known.index >= 0) {
    return true;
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
