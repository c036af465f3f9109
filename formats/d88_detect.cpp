// Whether a file's first bytes are a D88 disk's header that holds together:
// what tells a D88 file from the other formats, which the reader then reads
// as it is. D88 files that other tools write pass as they are: a 672-byte
// header whose track table has 160 entries (the first track at 0x2A0, so
// that the four entries a 688-byte header has after them are the first
// bytes of track 0's data), an unused track whose entry holds the disk's
// size instead of 0, and several disks back to back (only the first is
// looked at). The layout is image/d88_format.h's. Other readers take the
// table to end where the first track starts (FluxEngine's D88 reader,
// https://github.com/davidgiven/fluxengine lib/imagereader/d88imagereader.cc,
// after https://www.pc98.org/project/doc/d88.html) and pass over an entry
// that points at the end of the image (SAMdisk's,
// https://github.com/simonowen/samdisk src/types/d88.cpp).
#include "d88_image.h"
#include "decoders.h"

namespace d88 {

bool LooksLikeD88(const uint8_t* head, size_t headSize, int64_t fileSize, const char*) {
  if (headSize < static_cast<size_t>(kDiskHeaderSize)) {
    return false;
  }
  // The table ends where the first track starts, as the reader reads it.
  uint32_t offsets[kTrackCount];
  ReadTrackTable(head, offsets);
  const int32_t tracks = TableEntries(offsets);
  const uint32_t headerSize = HeaderSizeOf(tracks);

  const uint32_t diskSize = ReadLe32(head + 0x1C);
  if (diskSize < headerSize || diskSize > fileSize) {
    return false;
  }
  for (int32_t t = 0; t < tracks; ++t) {
    const uint32_t entry = offsets[t];
    const bool unused = entry == 0 || entry == diskSize;
    const bool track = entry >= headerSize && entry <= diskSize - kSectorHeaderSize;
    if (!unused && !track) {
      return false;
    }
  }
  return true;
}

} // namespace d88
