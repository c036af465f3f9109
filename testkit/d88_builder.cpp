// D88 images built byte by byte from descriptions, whole or damaged, and
// the hostile shapes written straight to a file.
#include "d88_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace d88 {

namespace {

// Turns descriptions of disks into D88 bytes: a 688-byte header whose table at 0x20 holds a 4-byte
// offset per track, then each track's sectors as 16-byte headers followed by data. The ready-made
// disks come from one uniform generator and are then altered through SectorAt, which has to happen
// before BuildDisk lays them out. The long-walk shapes put their chain headers straight into byte
// vectors or seek through a file. Table offsets count from the start of their own disk, not of the
// image.
constexpr size_t kHeaderSize = 688;
constexpr size_t kSectorHeaderSize = 16;

} // namespace

// Keeps the low 16 bits, so 65,536 is stored as 0. It never grows the vector: `at` + 1 must
// already lie inside it.
void PutLe16(Bytes& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(Bytes& out, size_t at, uint32_t value) {
  PutLe16(out, at, value & 0xFFFF);
  PutLe16(out, at + 2, value >> 16);
}

Bytes BuildDisk(const TestDisk& disk) {
  // The table ends at 0x20 + 4 * 164 = 688, where the first sector header goes; an entry for one
  // more track would overwrite it.
  if (disk.tracks.size() > 164 || disk.name.size() > 17) {
    throw std::invalid_argument("a disk has at most 164 tracks and a 17-byte name");
  }
  Bytes out(kHeaderSize, 0);
  std::memcpy(out.data(), disk.name.data(), disk.name.size());
  out[0x1B] = disk.mediaType;
  std::vector<size_t> order;
  for (size_t t = 0; t < disk.tracks.size(); ++t) {
    order.push_back(t);
  }
  // The list replaces the default order whole: a track left out gets neither data nor an offset,
  // one listed twice is stored twice and its entry points at the later copy. An index outside the
  // tracks throws at at().
  if (!disk.storageOrder.empty()) {
    order.assign(disk.storageOrder.begin(), disk.storageOrder.end());
  }
  for (const size_t t : order) {
    const TestTrack& track = disk.tracks.at(t);
    if (track.empty()) {
      continue;
    }
    // Taken before the sectors are appended, so it is where the track's first header will land:
    // 688 for the first track stored. An absent track's entry stays 0.
    PutLe32(out, 0x20 + 4 * t, static_cast<uint32_t>(out.size()));
    for (const TestSector& sector : track) {
      const size_t at = out.size();
      out.resize(at + kSectorHeaderSize, 0);
      out[at] = sector.c;
      out[at + 1] = sector.h;
      out[at + 2] = sector.r;
      out[at + 3] = sector.n;
      PutLe16(out, at + 4,
              static_cast<uint32_t>(sector.countField >= 0 ? sector.countField : track.size()));
      out[at + 6] = sector.density;
      out[at + 7] = sector.deleted;
      out[at + 8] = sector.status;
      // An override changes only what the header claims; the data below is still written whole. A
      // `sizeField` of 512 over 256 bytes of data makes a reader's next header fall 256 bytes too
      // far.
      PutLe16(out, at + 0x0E,
              static_cast<uint32_t>(sector.sizeField >= 0 ? sector.sizeField : sector.data.size()));
      out.insert(out.end(), sector.data.begin(), sector.data.end());
    }
  }
  // Runs after the tracks so that an override wins over the real offset, and can give an absent
  // track one. Keys must be 0 to 163 to stay within the table.
  for (const auto& [track, offset] : disk.trackOffsetFields) {
    PutLe32(out, 0x20 + 4 * static_cast<size_t>(track), offset);
  }
  // Comes last, when out.size() is the disk's final length.
  PutLe32(out, 0x1C,
          static_cast<uint32_t>(disk.sizeField >= 0 ? disk.sizeField
                                                    : static_cast<int64_t>(out.size())));
  return out;
}

Bytes BuildImage(const std::vector<TestDisk>& disks) {
  Bytes out;
  for (const TestDisk& disk : disks) {
    const Bytes bytes = BuildDisk(disk);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

Bytes SectorFill(uint8_t diskTag, int32_t track, int32_t r, int32_t length) {
  Bytes data(static_cast<size_t>(length));
  for (int32_t i = 0; i < length; ++i) {
    // Wraps at 256; as 7 is odd, the pattern repeats only after 256 bytes. Disk tag 1, track 0, R
    // 1 gives 28 + 0 + 29 + 101 = 158 at byte 4, the first one the tag leaves alone.
    data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + track * 3 + r * 29 + diskTag * 101);
  }
  const uint8_t tag[] = {diskTag, static_cast<uint8_t>(track), static_cast<uint8_t>(r), 0xA5};
  std::memcpy(data.data(), tag, std::min<size_t>(sizeof tag, data.size()));
  return data;
}

namespace {

// `trackCount` tracks of `sectors` sectors of 128 << n bytes: track index
// 2C + H, R 1 up.
TestDisk UniformDisk(int32_t trackCount, int32_t sectors, uint8_t n, uint8_t diskTag) {
  TestDisk disk;
  disk.tracks.resize(static_cast<size_t>(trackCount));
  for (int32_t t = 0; t < trackCount; ++t) {
    for (int32_t r = 1; r <= sectors; ++r) {
      TestSector sector;
      sector.c = static_cast<uint8_t>(t / 2);
      sector.h = static_cast<uint8_t>(t % 2);
      sector.r = static_cast<uint8_t>(r);
      sector.n = n;
      sector.data = SectorFill(diskTag, t, r, 128 << n);
      disk.tracks[static_cast<size_t>(t)].push_back(sector);
    }
  }
  return disk;
}

} // namespace

TestDisk FormattedDisk(int32_t trackCount, uint8_t diskTag) {
  TestDisk disk = UniformDisk(trackCount, 16, 1, diskTag);
  disk.mediaType = trackCount > 84 ? 0x10 : 0x00;
  return disk;
}

TestDisk WornFormattedDisk(uint8_t diskTag) {
  TestDisk disk = FormattedDisk(80, diskTag);
  SectorAt(disk, 3, 5).status = 0xB0;
  SectorAt(disk, 4, 2).deleted = 0x10;
  SectorAt(disk, 4, 2).status = 0x10;
  SectorAt(disk, 6, 7).deleted = 0x10;
  SectorAt(disk, 6, 7).status = 0xB0;
  SectorAt(disk, 8, 3).data.assign(256, 0xE5);
  // Track 12 otherwise holds C 6, H 0. SectorAt goes by track index and R alone, so changed C and
  // H do not hide a sector from it.
  SectorAt(disk, 12, 1).c = 0x21;
  SectorAt(disk, 12, 9).h = 0x01;
  return disk;
}

TestDisk LargestDumpedDisk(uint8_t diskTag) {
  TestDisk disk = UniformDisk(164, 9, 3, diskTag);
  disk.mediaType = 0x20;
  return disk;
}

TestDisk SignedDisk(const char* signature, uint8_t diskTag, int32_t trackCount) {
  TestDisk disk = FormattedDisk(trackCount, diskTag);
  // Copies exactly 17 bytes, so `signature` must be at least that long. Byte 0 keeps the disk tag;
  // the rest of SectorFill's tag is overwritten.
  std::memcpy(SectorAt(disk, 0, 1).data.data() + 1, signature, 17);
  return disk;
}

TestDisk SignedDiskTracksRead(const char* signature, uint8_t diskTag) {
  TestDisk disk = SignedDisk(signature, diskTag);
  for (int32_t track = 1; track < static_cast<int32_t>(disk.tracks.size()); ++track) {
    const bool read = track == 8 || track == 9 || (track >= 25 && track <= 30) || track >= 76;
    if (!read) {
      // Emptied, not erased, so that later tracks keep their indexes and with them their table
      // entries.
      disk.tracks[static_cast<size_t>(track)].clear();
    }
  }
  return disk;
}

const TestSector& SectorAt(const TestDisk& disk, int32_t track, int32_t r) {
  for (const TestSector& sector : disk.tracks.at(static_cast<size_t>(track))) {
    if (sector.r == r) {
      return sector;
    }
  }
  throw std::out_of_range("no such sector in the test disk");
}

TestSector& SectorAt(TestDisk& disk, int32_t track, int32_t r) {
  // The cast to const picks the other overload; without it this would call itself without end.
  // Casting the const away again is sound because the caller's disk is not const.
  return const_cast<TestSector&>(SectorAt(static_cast<const TestDisk&>(disk), track, r));
}

Bytes SectorData(const TestDisk& disk, int32_t track, int32_t first, int32_t last) {
  Bytes out;
  for (int32_t r = first; r <= last; ++r) {
    const Bytes& data = SectorAt(disk, track, r).data;
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

uint32_t TrackOffsetField(const Bytes& disk, int32_t track) {
  const size_t at = 0x20 + 4 * static_cast<size_t>(track);
  // The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit an
  // int. A disk too short for the entry throws.
  return static_cast<uint32_t>(disk.at(at) | disk.at(at + 1) << 8 | disk.at(at + 2) << 16) |
         static_cast<uint32_t>(disk.at(at + 3)) << 24;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
  }
  return out;
}

namespace {

constexpr uint32_t kChainHeaders = 65535;

// A header of the chain: each says its track has 65,535 sectors, so that a
// walk that starts at any of them ends only after 65,535.
void ChainHeader(Bytes& out, size_t at, uint32_t dataSize, bool first) {
  // Bytes not set here, H among them, keep the caller's values, so callers pass zeroed ones.
  out[at] = 0xFF; // C 255: nothing a program asks for
  PutLe16(out, at + 4, kChainHeaders);
  PutLe16(out, at + 0x0E, dataSize);
  if (first) {
    // The program disk's first sector: C0 H0 R1 N1, its signature at byte 1.
    out[at] = 0;
    out[at + 2] = 1;
    out[at + 3] = 1;
  }
}

bool WriteAt(std::FILE* out, long position, const Bytes& bytes) {
  return std::fseek(out, position, SEEK_SET) == 0 &&
         std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

} // namespace

const char kProgramSignature[] = "TEMBUXA      Sys ";
const char kUserSignature[] = "USERDISK     Sys ";

bool WriteSpacedHeadersImage(const std::string& path, bool signedLast) {
  constexpr uint32_t kSpacing = 8192;
  // 688 + 65,535 * 8,208 = 537,911,968, which fits the 32-bit size field and a 32-bit long for the
  // seeks.
  const uint32_t size = static_cast<uint32_t>(kHeaderSize + kChainHeaders * (16 + kSpacing));
  Bytes header(kHeaderSize, 0);
  PutLe32(header, 0x1C, size);
  for (size_t t = 0; t < 164; ++t) {
    PutLe32(header, 0x20 + 4 * t, kHeaderSize);
  }
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool written = out != nullptr && WriteAt(out, 0, header);
  for (uint32_t i = 0; i < kChainHeaders && written; ++i) {
    const bool last = signedLast && i + 1 == kChainHeaders;
    Bytes bytes(last ? 16 + 32 : 16, 0);
    ChainHeader(bytes, 0, last ? 32 : kSpacing, last);
    if (last) {
      std::memcpy(bytes.data() + 17, kProgramSignature, 17);
    }
    written = WriteAt(out, static_cast<long>(kHeaderSize + i * (16 + kSpacing)), bytes);
  }
  // The file ends where the last data would.
  written = written && std::fseek(out, static_cast<long>(size) - 1, SEEK_SET) == 0 &&
            std::fputc(0, out) != EOF;
  // fclose stands before `written` so that the file is closed after a failed write too; it also
  // reports buffered bytes that could not be flushed.
  return out != nullptr && std::fclose(out) == 0 && written;
}

// One disk of the many-offsets shape: its header, then the chain of
// headers with no data, the one that track 0's walk reaches last (65,534)
// the first sector when signed; its tracks from `firstTrack` on start one
// header apart in the chain, which begins `at` bytes into the disk.
void AddChain(Bytes& disk, size_t at, size_t firstTrack, bool signedLast) {
  const uint32_t first = kChainHeaders - 1;
  disk.resize(at);
  // The 164 extra headers let the later tracks walk their full count: track 163 starts at header
  // 163 and ends at 65,697, within the 65,699 here.
  for (uint32_t i = 0; i < kChainHeaders + 164; ++i) {
    const bool sector = signedLast && i == first;
    Bytes header(sector ? 16 + 32 : 16, 0);
    ChainHeader(header, 0, sector ? 32 : 0, sector);
    if (sector) {
      std::memcpy(header.data() + 17, kProgramSignature, 17);
    }
    disk.insert(disk.end(), header.begin(), header.end());
  }
  PutLe32(disk, 0x1C, static_cast<uint32_t>(disk.size()));
  for (size_t t = firstTrack; t < 164; ++t) {
    // With `firstTrack` 0 and `at` 688, track 5 starts at 768. Steps of 16 hold because the one
    // header with data lies far beyond these first 164.
    PutLe32(disk, 0x20 + 4 * t, static_cast<uint32_t>(at + 16 * (t - firstTrack)));
  }
}

bool WriteDisks(const std::string& path, const std::vector<Bytes>& disks) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool written = out != nullptr;
  for (const Bytes& disk : disks) {
    written = written && std::fwrite(disk.data(), 1, disk.size(), out) == disk.size();
  }
  return out != nullptr && std::fclose(out) == 0 && written;
}

bool WriteManyOffsetsImage(const std::string& path, bool signedLast) {
  Bytes disk(kHeaderSize, 0);
  AddChain(disk, kHeaderSize, 0, signedLast);
  // All 64 copies, about 1 MB each, are in memory at once before they are written.
  return WriteDisks(path, std::vector<Bytes>(64, disk));
}

bool WriteEndlessChainImage(const std::string& path) {
  constexpr uint32_t kData = 4095;
  constexpr uint32_t kStep = 16 + kData;
  // Disk size and sector step must stay equal: data starts at byte 704 of a disk and ends at 704 +
  // 4,095 = 4,799, which is byte 688 of the next disk, its sector header.
  constexpr uint32_t kDiskSize = kStep; // its header, its sector header and 3,407 bytes of data
  std::FILE* out = std::fopen(path.c_str(), "wb");
  bool written = out != nullptr;
  for (uint32_t disk = 0; disk < 64 && written; ++disk) {
    // Every track of the disk starts at its one sector, whose data runs on
    // to the next disk's.
    Bytes header(kHeaderSize + 16, 0);
    PutLe32(header, 0x1C, kDiskSize);
    for (size_t t = 0; t < 164; ++t) {
      PutLe32(header, 0x20 + 4 * t, kHeaderSize);
    }
    ChainHeader(header, kHeaderSize, kData, false);
    written = WriteAt(out, static_cast<long>(disk * kDiskSize), header);
  }
  // Where a 65th disk would have its sector header, so the last disk's data ends exactly on the
  // chain's first one.
  const uint32_t chainStart = 64 * kDiskSize + kHeaderSize;
  for (uint32_t i = 0; i < kChainHeaders && written; ++i) {
    Bytes bytes(16, 0);
    ChainHeader(bytes, 0, kData, false);
    written = WriteAt(out, static_cast<long>(chainStart + i * kStep), bytes);
  }
  const long end = static_cast<long>(chainStart + kChainHeaders * kStep);
  // Seeking alone does not lengthen a file; the one byte written at the end does.
  written = written && std::fseek(out, end - 1, SEEK_SET) == 0 && std::fputc(0, out) != EOF;
  return out != nullptr && std::fclose(out) == 0 && written;
}

bool WriteEndlessProgramDiskImage(const std::string& path) {
  Bytes program = BuildDisk(SignedDisk(kProgramSignature, 1));
  // SignedDisk fills tracks 0 to 83, so the chain takes the entries from 84 on. AddChain also
  // rewrites the size field BuildDisk set, to take in the chain.
  AddChain(program, program.size(), 84, false);
  Bytes other(kHeaderSize, 0);
  AddChain(other, kHeaderSize, 0, false);
  std::vector<Bytes> disks(64, other);
  disks[0] = program;
  return WriteDisks(path, disks);
}

} // namespace d88
