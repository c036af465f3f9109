// D88Image: the only access to a D88 image, in a file or in memory.
//
// It indexes the disks of the image, reads a disk's header into a Disk
// value, walks a track's sector headers the one way a sector search walks
// them, finds single sectors by their ID (C, H, R, N) and reads runs of
// consecutive sectors that go on from one side of a cylinder to the other
// and on to the next cylinder. The disk and the sector range are given to
// each operation; the reader keeps only the image, its disks' places and
// what the run has spent. Every operation reads by absolute position, so
// none depends on where an earlier one left off. It never prints.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "byte_source.h"
#include "d88_format.h"

namespace d88 {

// A sector that a walk found: its track index, its header as the image
// holds it, and the position in the image where its data starts.
struct Sector {
  int32_t track;
  SectorHeader header;
  int64_t dataPosition;

  int32_t DataSize() const { return ReadLe16(header.dataSize); }
};

// Where a run of sectors is: a track index and the ID of a sector on it.
struct RunPosition {
  int32_t track, c, h, r, n;
};

// The sector numbers R of a disk's tracks: a run starts a track at `first`
// and steps to the next one after `last`.
struct SectorRange {
  int32_t first, last;
};

// The sector a run reads after `at`: after the last sector of a track it
// goes on to the other side, and after side 1 to the next cylinder, at the
// first sector. IDs step as 32-bit integers: `at` is a sector that was
// found, or a run's start, none near overflowing.
RunPosition NextInRun(RunPosition at, SectorRange range);

// One disk of the image, as its header describes it.
struct Disk {
  int32_t index = -1; // in the image; -1 for none
  int64_t offset = 0; // of its header in the image
  // The size field and track offsets are unsigned in the image: a value
  // of 2^31 or more is a huge size, never a negative one.
  uint32_t size = 0;
  uint8_t mediaType = 0;
  uint8_t writeProtect = 0;
  char name[kDiskNameLength + 1] = {}; // up to 16 bytes, NUL-filled, NUL at [16]
  uint32_t trackOffsets[kTrackCount] = {};
  // Entries of the track table: 160 where the header is 672 bytes long
  // and track 0's first sector header stands where entries 160-163 would.
  int32_t tableEntries = kTrackCount;
};

// The entries of a disk's track table: 160 where the smallest offset of the
// first 160 is 0x2A0, the end of a header of 672 bytes, else 164.
int32_t TableEntries(const uint32_t (&offsets)[kTrackCount]);

// The track table held by the bytes of a disk header, kDiskHeaderSize of
// them.
void ReadTrackTable(const uint8_t* header, uint32_t (&offsets)[kTrackCount]);

// The size of a disk header whose track table has `entries` entries.
constexpr uint32_t HeaderSizeOf(int32_t entries) {
  return entries == kShortTrackCount ? kShortDiskHeaderSize : kDiskHeaderSize;
}

// Where a track of a disk is, before its headers are read.
enum class TrackPlace {
  Absent,     // no entry, or an entry of 0 or of the disk's size
  BeyondSize, // its offset lies beyond the disk's size: never read
  InImage,    // its headers may be walked
};
TrackPlace PlaceOf(const Disk& disk, int32_t track);

// The first track of the disk before `track` whose entry is `track`'s own,
// -1 for none: tracks that start at one place hold the same headers.
int32_t EarlierTrackAtThePlace(const Disk& disk, int32_t track);

// Why a walk along a track ended.
enum class WalkEnd {
  Walking,     // not yet
  NoTrack,     // the track is absent or beyond the disk's size
  CountZero,   // a header whose sector count is 0
  OwnCount,    // the header its own count says is the track's last
  EndOfBytes,  // a header the image can't give whole: its end, or a failed read
  MostSectors, // 65,535 headers, as many as any count can say
  Budget,      // the run's walking budget is spent
};

// LastReadError() after a run spent its walking budget: no system error,
// but a read of the image that can't be made all the same.
constexpr int kWalkBudgetSpent = -2;

// The most work one run of a program spends walking tracks, from one
// Open to the next: sector headers looked at, and reads of the image. An
// image that a dumping tool makes needs a small part of either; a hostile
// one (tracks whose counts never end a walk, headers far apart, thousands
// of tracks that share most of their headers) stops there, and every read
// after it fails as a read of a failing drive does.
constexpr int64_t kMostHeadersARun = int64_t{1} << 22;
constexpr int32_t kMostReadsARun = 1 << 15;
// And bytes read: an image of 64 disks of the largest kind a dumping tool
// makes (1.5 MB each) is read whole within it; a walk whose headers lie
// nearly a block apart, each read with the block after it, stops here long
// before 65,536 reads would.
constexpr int64_t kMostBytesARun = int64_t{128} << 20;

class D88Image;

// One walk along a track's sector headers, as a sector search makes it:
// from the track's first header, each header's data skipped by its data
// size field, until a header whose count is 0, the header that its own
// count says is the last, the end of the image, or 65,535 headers. A
// search reads only as far as it needs; the whole walk is ReadTrack's.
class TrackWalk {
public:
  // The next sector; false when the walk has ended, and End() says why.
  bool Next(Sector& sector);
  WalkEnd End() const { return end; }
  // Where the walk stands: after its end, the header that ended it (or
  // where the next one would be).
  int64_t Position() const { return position; }

private:
  friend class D88Image;
  TrackWalk(D88Image& image, int32_t track, int64_t start);

  D88Image& image;
  int32_t track;
  int64_t position;
  int32_t walked = 0;
  bool far = false; // the header lies beyond a large sector's data
  WalkEnd end = WalkEnd::Walking;
};

// A whole walk: the sectors a search sees, in track order, and why it
// ended.
struct Track {
  int32_t index = 0;
  std::vector<Sector> sectors;
  WalkEnd end = WalkEnd::NoTrack;
  int64_t endPosition = -1; // TrackWalk::Position() at its end
};

class D88Image {
public:
  D88Image() = default;
  // Out of line: the source is destroyed in the reader's own code, built
  // without run-time type information, whatever a caller is built with.
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // Takes the open `file` (closed with the image) or `bytes` as the image
  // and indexes its disks; an image that is open is closed first. False,
  // with the image closed, when a read fails while the disks are indexed
  // (a folder, say, or a failing drive); true otherwise, also when it
  // holds no disk. Open(path) opens the file for binary reading first;
  // false when it can't be opened, with errno the system's reason.
  bool Open(std::FILE* file);
  bool Open(const char* path);
  bool Open(std::vector<uint8_t> bytes);
  void Close();

  // Reads of the image that failed since it was opened (an error, not the
  // end of the image), and the system's error number for the last of them
  // (0 when it gave none, kWalkBudgetSpent when the run's walking budget
  // is spent). The byte counts of the operations are the same either way;
  // this tells the two apart.
  int32_t ReadErrors() const { return readErrors; }
  int LastReadError() const { return lastReadError; }

  // The walks from here on get a run's whole budget again: a program that
  // walks every track of an image more than once (d88merge, a pass at a
  // time) is bounded in each walk as a run is. A budget spent stays spent.
  void RenewBudget();

  // The bytes of the open image as they are, for a decoder of another
  // format, which reads them by position as it needs; null when no image
  // is open. Its reads count toward no budget of a run.
  ByteSource* Source() { return source.get(); }

  // The image's first bytes, up to 688 of them (fewer in a shorter image),
  // as they were read when it was opened.
  const uint8_t* FirstBytes() const { return firstBytes; }
  int32_t FirstBytesLength() const { return firstLength; }

  // Each disk starts where the one before it ends, by its size field.
  int32_t DiskCount() const { return diskCount; }
  // The position of disk `index` in the image, -1 for an index out of range.
  int64_t DiskOffset(int32_t index) const;

  // Reads disk `index`'s header into `disk`. False, with `disk` none, for
  // an index out of range or a header that can't be read whole.
  bool ReadDisk(int32_t index, Disk& disk);

  // A walk along `track` of `disk`, and the whole of it; an unusable track
  // is a walk that has ended with NoTrack.
  TrackWalk WalkTrack(const Disk& disk, int32_t track);
  void ReadTrack(const Disk& disk, int32_t track, Track& out);

  // Reads the data of the first sector of `disk` on track `at.track`
  // (0..163) whose ID is (c, h, r, n), at most `limit` bytes into `dest`.
  // Returns the number of bytes the image delivered; 0 when no sector
  // matched or nothing came. `found`, when given, receives the matched
  // sector, even when its data falls short; it is left as it was when none
  // matched.
  int32_t ReadSector(const Disk& disk, RunPosition at, uint8_t* dest, int32_t limit,
                     Sector* found = nullptr);

  // Reads `total` bytes into `dest` as a run of sectors of 128 << n bytes,
  // starting at sector `start`, stepping as NextInRun does by `range`.
  // Returns the bytes read by complete steps: `total` on success, less when
  // the run stopped early. `n` must lie in 0..23. `sectors`, when given,
  // receives the sector of each complete step, in run order; it must have
  // room for one a step, total / (128 << n) rounded up.
  int32_t ReadSectors(const Disk& disk, SectorRange range, RunPosition start, uint8_t* dest,
                      int32_t total, Sector* sectors = nullptr);

  // Up to `length` bytes of a sector's data, at the position a walk gave:
  // what the image delivered, nothing at or past 2 GiB. Read one after the
  // other, right after that walk, a track's data is read once.
  int32_t ReadData(int64_t position, uint8_t* dest, int32_t length);

  // Reads the next `length` bytes of the image in order, from its first
  // byte when `restart` is set: every byte of it, also at or past 2 GiB,
  // where no other read goes. For a program that copies the image; any
  // other read between two calls moves on the place it reads from.
  // Returns the bytes delivered, 0 at the end or when the read failed
  // (ReadErrors tells the two apart).
  int32_t ReadInOrder(uint8_t* dest, int32_t length, bool restart);

private:
  friend class TrackWalk;

  void Reset();
  bool IndexDisks();

  // Up to `length` bytes at absolute position `position`, never at or past
  // kReadLimit; what the image delivered. Small reads are served from a
  // block of the image read ahead, kept from one walk to the next: a
  // sector's data read as the walk passes its header, and a track that
  // starts where the one before it ends, come from the block.
  int32_t ReadAt(int64_t position, void* dest, int32_t length);
  // The `length` bytes at `position`, no more than half a block, where the
  // block read ahead holds them, reading that block anew when it does not;
  // null when the image has fewer. A walk compares headers in place.
  const uint8_t* HeldBytes(int64_t position, int32_t length);
  // The sector header at `position`, for a walk. One that lies `far` from
  // the header before it (beyond a large sector's data) is read alone: the
  // block around it would most likely hold nothing else of use. Null when
  // it can't be read whole, or the walking budget is spent.
  const uint8_t* HeaderAt(int64_t position, bool far);
  int32_t ReadFromSource(int64_t position, void* dest, int32_t length);
  void NoteReadError(int error);
  void SpendBudget();
  void DropReadAhead() { readAheadLength = 0; }

  // The sectors of one track that a run reads: the first in track order of
  // each R whose C, H and N are the run's there, found by one walk that
  // stops once it has them all, each sector's data read into its place in
  // the run as the walk passes it.
  struct RunTrack;
  void WalkForRun(const Disk& disk, const RunPosition& at, int32_t lastWanted, uint8_t* dest,
                  int32_t done, int32_t total, int32_t step, RunTrack& out);

  std::unique_ptr<ByteSource> source;
  int32_t diskCount = 0;
  int64_t diskOffsets[kMaxDisks] = {};
  uint8_t firstBytes[kDiskHeaderSize] = {};
  int32_t firstLength = 0;

  int32_t readErrors = 0;
  int lastReadError = 0;
  int64_t headersWalked = 0; // since Open
  int32_t sourceReads = 0;
  int64_t bytesRead = 0;
  bool budgetSpent = false;
  uint8_t headerAlone[kSectorHeaderSize] = {};

  // A track walk reads 16-byte headers one after the other: one read of
  // the image per block instead of one for every header.
  static constexpr int32_t kReadAheadSize = 8192;
  uint8_t readAhead[kReadAheadSize] = {};
  int64_t readAheadStart = 0;
  int32_t readAheadLength = 0;
};

} // namespace d88
