// Recognition of the two disks that d88cut knows, by the 17-byte signature
// at byte 1 of the disk's first sector (track 0, C 0, H 0, R 1, N 1).
#pragma once

#include <cstdint>

#include "d88_image.h"

namespace d88 {

// Both are NUL-terminated; exactly 17 bytes are compared, never the NUL.
extern const char ProgramDiskSignature[18];
extern const char UserDiskSignature[18];

enum class DiskKind { Unknown, Program, User };

// The disks are double-sided, 16 sectors of 256 bytes a track: track index
// 2 x C + H, R 1..16. A run starts a track at the first and steps to the
// next track after the last.
constexpr int32_t kFirstSector = 1;
constexpr int32_t kLastSector = 16;

// Bytes of the first sector that a recognition reads into its buffer.
constexpr int32_t kFirstSectorProbe = 32;
// The signature lies at bytes 1..17: a first sector needs 18 bytes to hold it.
constexpr int32_t kSignatureEnd = 18;

struct Recognition {
  DiskKind kind;
  int32_t firstSectorBytes; // what the first sector's read delivered, at most 32
  bool firstSectorFound;    // a sector of that ID is on track 0, whatever it holds
};

// Reads disk `index`'s header into `disk`, at most 32 bytes of its first
// sector into `firstSector`, and tells which disk it is. The program
// disk's signature is tested first. A first sector that delivers fewer
// than 18 bytes can't hold a signature of its own, whatever the buffer
// held before, so such a disk is Unknown.
Recognition RecognizeDisk(D88Image& image, int32_t index, Disk& disk, uint8_t* firstSector);

// The first disk of the open image that is recognised, in file order.
// Later disks are never looked at. A disk whose header or first sector
// could not be read is not an unknown disk: the scan stops there with
// `readFailed`.
struct KnownDisk {
  int32_t index = -1; // -1 when none is known
  DiskKind kind = DiskKind::Unknown;
  bool readFailed = false;
  Disk disk; // the known disk's header, when there is one
};
KnownDisk FindKnownDisk(D88Image& image, uint8_t* firstSector);

// The console messages, Shift_JIS byte strings: the one for an image that
// can't be opened or read, and the line that tells which disk was found.
extern const char kOpenFailedMessage[];
const char* RecognitionMessage(DiskKind kind);

} // namespace d88
