// Writes DiskRecords as D88 disks, byte by byte, little-endian.
#include "d88_writer.h"


namespace d88 {

namespace {

// The disk's size in bytes, header included; -1 when it breaks a limit,
// with `why`.
int64_t DiskBytes(const DiskRecord& disk, std::string& why) {
  if (disk.tracks.size() > static_cast<size_t>(kTrackCount)) {
    why = "it has more than 164 tracks";
    return -1;
  }
  // Summed in 64 bits: the per-track and per-sector limits alone still let a disk reach some 700
  // billion bytes, and the caller tests the total against its own limit.
  int64_t size = kDiskHeaderSize;
  for (const TrackRecord& track : disk.tracks) {
    if (track.size() > static_cast<size_t>(kMostSectorsOnATrack)) {
      why = "a track has more than 65,535 sectors";
      return -1;
    }
    for (const SectorRecord& sector : track) {
      if (sector.Size() > 0xFFFF) {
        why = "a sector has more than 65,535 bytes";
        return -1;
      }
      size += kSectorHeaderSize + static_cast<int64_t>(sector.Size());
    }
  }
  return size;
}

} // namespace

bool AppendDisk(const DiskRecord& disk, std::vector<uint8_t>& image, std::string& why) {
  const int64_t size = DiskBytes(disk, why);
  if (size < 0) {
    return false;
  }
  // Tested before `image` is touched, and the limit also keeps the size and every track offset
  // within their 32-bit fields.
  if (static_cast<int64_t>(image.size()) + size >= kReadLimit) {
    why = "the image would reach 2 GiB";
    return false;
  }
  const size_t start = image.size();
  image.reserve(start + static_cast<size_t>(size)); // one allocation, no copy as it grows
  // The zero fill supplies every header field not set below, the entries of absent tracks
  // included.
  image.resize(start + kDiskHeaderSize, 0);
  uint8_t* header = image.data() + start;
  header[0x1B] = disk.mediaType;
  PutLe32(header + 0x1C, static_cast<uint32_t>(size));

  for (size_t t = 0; t < disk.tracks.size(); ++t) {
    const TrackRecord& track = disk.tracks[t];
    if (track.empty()) {
      continue; // absent: its entry stays 0
    }
    // Taken before the track's first sector is appended, and counted from this disk's start, not
    // the image's: after a 688-byte header and a track 0 of 16 sectors of 256 bytes, track 1's
    // entry is 688 + 16 x (16 + 256) = 5,040.
    PutLe32(image.data() + start + 0x20 + 4 * t, static_cast<uint32_t>(image.size() - start));
    for (const SectorRecord& sector : track) {
      uint8_t h[kSectorHeaderSize] = {};
      h[0] = sector.c;
      h[1] = sector.h;
      h[2] = sector.r;
      h[3] = sector.n;
      // DiskBytes has held this count and the data size below to 65,535, so neither cast drops
      // bits.
      PutLe16(h + kSectorCountOffset, static_cast<uint16_t>(track.size()));
      h[6] = sector.density;
      h[7] = sector.deleted;
      h[8] = sector.status;
      PutLe16(h + kDataSizeOffset, static_cast<uint16_t>(sector.Size()));
      image.insert(image.end(), h, h + kSectorHeaderSize);
      image.insert(image.end(), sector.Bytes(), sector.Bytes() + sector.Size());
    }
  }
  return true;
}

} // namespace d88
