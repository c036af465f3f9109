// The D88 floppy-disk image layout, as the reader walks it.
//
// One file holds one or more whole disks back to back, with no file header:
// each disk is a 688-byte header (name, media type, size, track table)
// followed by its tracks, and each track is a run of sectors, every one a
// 16-byte header immediately followed by that sector's data. All multi-byte
// fields are little-endian and are assembled byte by byte, so neither the
// host's byte order nor struct padding can creep in.
#pragma once

#include <cstddef>
#include <cstdint>

namespace d88 {

constexpr int32_t kMaxDisks = 64;    // disks indexed from one file at most
constexpr int32_t kTrackCount = 164; // entries in a disk's track table

constexpr int32_t kDiskHeaderSize = 0x2B0; // 688
// Some tools write a header of 672 bytes: a table of 160 tracks.
constexpr int32_t kShortDiskHeaderSize = 0x2A0;
constexpr int32_t kShortTrackCount = 160;
constexpr int32_t kSectorHeaderSize = 0x10;
constexpr int32_t kDiskNameLength = 16; // the name field is 17 bytes: 16 and a NUL
// The most sectors a track's 16-bit sector count can say.
constexpr int32_t kMostSectorsOnATrack = 65535;
// The first file position that is never read: positions travel as 64-bit
// values, but a plain fseek takes a long, which is 32 bits on Windows.
constexpr int64_t kReadLimit = int64_t{1} << 31;

// The write-protect byte of a write-protected disk, as most tools write it;
// any other byte but 0 says the same.
constexpr uint8_t kWriteProtectMark = 0x10;

// Media type byte values with their usual names.
enum MediaTypeCode : uint8_t {
  kMedia2D = 0x00,
  kMedia2DD = 0x10,
  kMedia2HD = 0x20,
};

// The usual name of a media type byte, "" for a value with none.
inline const char* MediaName(int32_t mediaType) {
  switch (mediaType) {
  case kMedia2D:
    return "2D";
  case kMedia2DD:
    return "2DD";
  case kMedia2HD:
    return "2HD";
  default:
    return "";
  }
}

// The 688-byte header at the start of every disk.
struct DiskHeader {
  uint8_t name[17];     // 0x00: 16 characters and a NUL
  uint8_t reserved[9];  // 0x11
  uint8_t writeProtect; // 0x1A: 0, or kWriteProtectMark for a write-protected disk
  uint8_t mediaType;    // 0x1B
  uint8_t diskSize[4];  // 0x1C: bytes from the disk's start, header included
  uint8_t trackTable[kTrackCount]
                    [4]; // 0x20: offset of each track from the disk's start; 0 = absent
};
static_assert(sizeof(DiskHeader) == kDiskHeaderSize, "DiskHeader must be 688 bytes");
static_assert(offsetof(DiskHeader, mediaType) == 0x1B, "media type at 0x1B");
static_assert(offsetof(DiskHeader, diskSize) == 0x1C, "disk size at 0x1C");
static_assert(offsetof(DiskHeader, trackTable) == 0x20, "track table at 0x20");

// What the dumping tool recorded of how the drive read a sector.
enum SectorDensity : uint8_t {
  kDensityDouble = 0x00, // MFM
  kDensityHigh = 0x01,   // written by some tools
  kDensitySingle = 0x40, // FM
};
enum SectorDeletedMark : uint8_t {
  kDeletedNone = 0x00,
  kDeletedData = 0x10, // a deleted-data address mark
};
// The status byte holds the PC-9801 disk BIOS result for the sector.
enum SectorStatus : uint8_t {
  kStatusNormal = 0x00,
  kStatusDeletedData = 0x10, // normal, with a deleted-data (control) mark
  kStatusDmaBoundary = 0x20,
  kStatusEndOfCylinder = 0x30,
  kStatusEquipmentCheck = 0x40,
  kStatusOverrun = 0x50,
  kStatusNotReady = 0x60,
  kStatusNotWritable = 0x70,
  kStatusOtherError = 0x80,
  kStatusTimeOut = 0x90,
  kStatusIdCrcError = 0xA0,
  kStatusDataCrcError = 0xB0,
  kStatusNoData = 0xC0, // sector not found
  kStatusBadCylinder = 0xD0,
  kStatusNoIdMark = 0xE0,
  kStatusNoDataMark = 0xF0,
};

// The 16-byte header in front of every sector's data.
struct SectorHeader {
  uint8_t c;              // 0x00: cylinder
  uint8_t h;              // 0x01: head
  uint8_t r;              // 0x02: record (sector number)
  uint8_t n;              // 0x03: size code, 128 << N bytes
  uint8_t sectorCount[2]; // 0x04: sectors in this track, repeated in every header
  uint8_t density;        // 0x06: a SectorDensity
  uint8_t deleted;        // 0x07: a SectorDeletedMark
  uint8_t status;         // 0x08: a SectorStatus
  uint8_t reserved[5];    // 0x09
  uint8_t dataSize[2];    // 0x0E: data bytes that follow this header
};
static_assert(sizeof(SectorHeader) == kSectorHeaderSize, "SectorHeader must be 16 bytes");
static_assert(offsetof(SectorHeader, dataSize) == 0x0E, "data size at 0x0E");
// Where the walk along a track finds its fields in a header's bytes.
constexpr size_t kSectorCountOffset = offsetof(SectorHeader, sectorCount);
constexpr size_t kDataSizeOffset = offsetof(SectorHeader, dataSize);

inline uint16_t ReadLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void PutLe16(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

inline void PutLe32(uint8_t* p, uint32_t value) {
  PutLe16(p, static_cast<uint16_t>(value));
  PutLe16(p + 2, static_cast<uint16_t>(value >> 16));
}

} // namespace d88
