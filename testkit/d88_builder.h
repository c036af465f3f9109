// Builds D88 images in code, for the tests, the demo, the fuzz seeds and the
// benchmarks: whole formatted disks, and damaged or hostile ones by
// overriding any header field.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace d88 {

using Bytes = std::vector<uint8_t>;

// Little-endian fields written into bytes made already.
void PutLe16(Bytes& out, size_t at, uint32_t value);
void PutLe32(Bytes& out, size_t at, uint32_t value);

struct TestSector {
  uint8_t c = 0, h = 0, r = 0, n = 1;
  Bytes data;
  int32_t countField = -1; // -1: the number of sectors on its track
  int32_t sizeField = -1;  // -1: data.size()
  // What a dumping tool recorded of the drive's read: density, deleted mark
  // and status bytes; all 0 for a plain sector.
  uint8_t density = 0, deleted = 0, status = 0;
};
using TestTrack = std::vector<TestSector>;

struct TestDisk {
  std::string name; // raw bytes of the 17-byte name field
  uint8_t mediaType = 0;
  std::vector<TestTrack> tracks;                 // by track index; an empty track is absent
  int64_t sizeField = -1;                        // -1: the disk's real size
  std::map<int32_t, uint32_t> trackOffsetFields; // overrides of the track table
  std::vector<int32_t> storageOrder;             // track indexes as laid out; empty: in order
};

// The disk's bytes: the header, then its tracks in index order, or in
// `storageOrder`.
Bytes BuildDisk(const TestDisk& disk);
// Disks back to back.
Bytes BuildImage(const std::vector<TestDisk>& disks);

// Sector data that tells where it comes from: disk tag, track and R in its
// first bytes, then a pattern of all three.
Bytes SectorFill(uint8_t diskTag, int32_t track, int32_t r, int32_t length);

// A formatted double-sided disk of `trackCount` tracks, 16 sectors of 256
// bytes each: track index 2C + H, R 1..16, N 1.
TestDisk FormattedDisk(int32_t trackCount, uint8_t diskTag);

// An 80-track formatted disk as a worn one is dumped: a data error (track 3
// R 5), deleted data without and with one (4 R 2, 6 R 7), a sector of one
// value (8 R 3), and IDs that are not the track's own (12 R 1's C, R 9's H).
TestDisk WornFormattedDisk(uint8_t diskTag);

// A 2HD disk of the largest kind dumping tools write, 1.5 MB: 164 tracks
// of nine 1,024-byte sectors, R 1 to 9.
TestDisk LargestDumpedDisk(uint8_t diskTag);

// The 17-byte signatures of the program disk and the user disk, held by
// byte 1 of a disk's first sector (NUL-terminated; the NUL is no part of
// them).
extern const char kProgramSignature[];
extern const char kUserSignature[];

// A formatted disk, by default of 84 tracks (enough for every stretch the
// recipes read), with the 17-byte `signature` at byte 1 of its first sector.
TestDisk SignedDisk(const char* signature, uint8_t diskTag, int32_t trackCount = 84);

// SignedDisk's 84 tracks with only those that d88cut's scan and recipes
// read (0, 8 and 9, 25 to 30, 76 up); the others are absent.
TestDisk SignedDiskTracksRead(const char* signature, uint8_t diskTag);

// The sector with this R on `track`; the test fails when there is none.
TestSector& SectorAt(TestDisk& disk, int32_t track, int32_t r);
const TestSector& SectorAt(const TestDisk& disk, int32_t track, int32_t r);

// The data of sectors R `first`..`last` of `track`, one after the other.
Bytes SectorData(const TestDisk& disk, int32_t track, int32_t first, int32_t last);

// The track table entry of `track` in a built disk's header.
uint32_t TrackOffsetField(const Bytes& disk, int32_t track);

Bytes Concat(std::initializer_list<Bytes> parts);

// Hostile shapes whose walks are as long as an image can make them, written
// straight to `path` (sparse, where the file system allows it): each disk's
// tracks all lead into one chain of sector headers that each say their
// track has 65,535 sectors, so that a walk from any of them goes on for
// 65,535; their IDs match nothing a program asks for, but for the last that
// track 0 reaches, which is a program disk's first sector when `signedLast`.
//  - spaced: one disk, its headers 8,192 bytes of data apart, so that each
//    one costs a read of its own (538 MB);
//  - many offsets: 64 disks, the 164 tracks of each starting one header
//    apart in the chain, so that no two tracks share an offset (67 MB).
//  - an endless program disk: a program disk that d88cut cuts whole, whose
//    tracks 84 to 163 start one header apart in such a chain, then 63 disks
//    of many offsets: an edit put back is checked against all of them.
//  - an endless chain: 64 disks, each a header and one sector of 4,095
//    bytes, whose data runs on to the next disk's sector, the last one's
//    into a chain of such sectors; every track of every disk starts at its
//    disk's sector, so that each disk's walk reads two headers a block of
//    the read-ahead for 65,535 headers (270 MB).
// False when the file could not be written.
bool WriteSpacedHeadersImage(const std::string& path, bool signedLast);
bool WriteManyOffsetsImage(const std::string& path, bool signedLast);
bool WriteEndlessProgramDiskImage(const std::string& path);
bool WriteEndlessChainImage(const std::string& path);

} // namespace d88
