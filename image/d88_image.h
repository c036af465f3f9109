// D88Image: the only access to a D88 image file.
//
// It opens the file, indexes the disks in it, makes one disk current by
// reading that disk's header, finds single sectors by their ID (C, H, R, N)
// on the current disk's tracks and reads runs of consecutive sectors that go
// on from one side of a cylinder to the other and on to the next cylinder.
// Every operation seeks to an absolute position before it reads, so none of
// them depends on where an earlier one left the file. It never prints.
#pragma once

#include <cstdint>
#include <cstdio>

#include "d88_format.h"

// A sector that a read found: its track index, its header as the image
// holds it, and the file position where its data starts.
struct RunSector {
  int32_t track;
  SectorHeader header;
  int64_t dataPosition;
};

// LastReadError() after a run spent its walking budget: no system error,
// but a read of the image that can't be made all the same.
constexpr int kWalkBudgetSpent = -2;

// The most work one run of a program spends walking tracks, from one
// Open(path) to the next: sector headers looked at, and reads of the file.
// An image that a dumping tool makes needs a small part of either; a
// hostile one (tracks whose counts never end a walk, headers far apart,
// thousands of tracks that share most of their headers) stops there, and
// every read after it fails as a read of a failing drive does.
constexpr int64_t kMostHeadersARun = int64_t{1} << 22;
constexpr int32_t kMostReadsARun = 1 << 16;

// Where a run of sectors is: a track index and the ID of a sector on it.
struct RunPosition {
  int32_t track, c, h, r, n;
};

class D88Image {
public:
  D88Image() = default;
  ~D88Image();
  D88Image(const D88Image&) = delete;
  D88Image& operator=(const D88Image&) = delete;

  // Opens the image for binary reading and indexes its disks; an image that
  // is already open is closed first. False when the file can't be opened or
  // a read of it fails while its disks are indexed (a folder, say, or a
  // failing drive); true otherwise, also when it holds no disk. A null path
  // closes the image and returns true.
  bool Open(const char* path);

  // Reads and seeks of the image that the system failed since the last
  // Open(path) (an error, not the end of the file), and the system's error
  // number for the last of them (0 when it gave none, kWalkBudgetSpent
  // when the run's walking budget is spent). The byte counts of the
  // operations are the same either way; this tells the two apart.
  int32_t ReadErrors() const { return readErrors; }
  int LastReadError() const { return lastReadError; }

  int32_t DiskCount() const { return diskCount; }

  // The open image file, null when none is open: for asking the system
  // which file it is. Every read goes through the reader.
  std::FILE* File() const { return file; }

  // Makes disk `index` (0-based, file order) current. False, with no disk
  // current, for an index out of range or a header that can't be read whole;
  // false and nothing changed when no image is open.
  bool SelectDisk(int32_t index);

  // The sector number R a run starts the next track with, and the one after
  // which it steps to the next track. Not checked.
  void SetSectorRange(int32_t first, int32_t last);

  // The current disk's name: up to 16 bytes, NUL-filled, always NUL at [16].
  const char* DiskName() const { return diskName; }

  // The current disk's media type byte 0..255, or -1 when no disk is current.
  int32_t MediaType() const { return mediaType; }

  // Reads the data of the first sector on track index `track` (0..163) whose
  // ID is (c, h, r, n), at most `limit` bytes into `dest`. Returns the number
  // of bytes the file delivered; 0 when no sector matched or nothing came.
  // `found`, when given, receives the matched sector, even when its data
  // falls short; it is left as it was when none matched.
  int32_t ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                     int32_t limit, RunSector* found = nullptr);

  // Reads `total` bytes into `dest` as a run of sectors of 128 << n bytes,
  // starting at sector (c, h, r, n) on `track`. After the last sector of a
  // track the run steps to the other side (h 0 -> 1) or, after side 1, to
  // side 0 of the next cylinder, on the next track index, starting again at
  // the first sector. Returns the bytes read by complete steps: `total` on
  // success, less when the run stopped early. `n` must lie in 0..23.
  // `sectors`, when given, receives the sector of each complete step, in
  // run order; it must have room for one a step, total / (128 << n)
  // rounded up.
  int32_t ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                      int32_t total, RunSector* sectors = nullptr);

  // The sector a run reads after `at`, by the sector range: after the last
  // sector of a track it goes on to the other side, and after side 1 to the
  // next cylinder, at the first sector. IDs step as 32-bit integers: `at`
  // is a sector that was found, or a run's start, none near overflowing.
  RunPosition NextInRun(RunPosition at) const;

  // Lists the ID (C, H, R, N) of each sector on track index `track`, in
  // track order, four bytes a sector, into `out` of `outLen` bytes; returns
  // the bytes written, a multiple of 4. Like a floppy controller reading ID
  // fields, the walk does not stop at a sector count of 0: it ends when
  // `out` is full, a header can't be read whole, or a header's own count
  // says it is the track's last sector.
  int32_t ReadTrackIds(int32_t track, uint8_t* out, int32_t outLen);

  // The same walk, keeping each whole 16-byte sector header: at most
  // `maxHeaders` of them into `out`. Returns how many were read.
  int32_t ReadTrackHeaders(int32_t track, SectorHeader* out, int32_t maxHeaders);

  // The sectors of track `track` as a sector search walks them: up to the
  // first header whose count is 0, at most `maxSectors`, each with its
  // header and the position of its data. Returns how many.
  int32_t ReadTrackSectors(int32_t track, RunSector* out, int32_t maxSectors);

  // Up to `length` bytes of a sector's data, at the position a walk gave:
  // what the file delivered, nothing at or past 2 GiB. Read one after the
  // other, right after that walk, a track's data is read once.
  int32_t ReadData(int64_t position, uint8_t* dest, int32_t length);

  // Reads the next `length` bytes of the file in order, from its first
  // byte when `restart` is set: every byte of it, also at or past 2 GiB,
  // where no other read goes. For a program that copies the image; any
  // other read between two calls moves on the place it reads from.
  // Returns the bytes delivered, 0 at the end of the file or when the read
  // failed (ReadErrors tells the two apart).
  int32_t ReadInOrder(uint8_t* dest, int32_t length, bool restart);

  // Where things lie, for programs that describe an image: the file offset
  // of disk `index` (-1 for an index out of range), the current disk's size
  // field and its track table entries (0 for an absent track, an index out
  // of range, and when no disk is current).
  int32_t DiskOffset(int32_t index) const;
  uint32_t DiskSize() const { return diskSize; }
  uint32_t TrackOffset(int32_t track) const;

private:
  // Reads up to `length` bytes at absolute file position `position`, never
  // at or past kReadLimit; returns what the file delivered. Small reads
  // are served from a block of the file read ahead, which each public
  // operation drops first, so every operation sees the file as it is then.
  int32_t ReadAt(int64_t position, void* dest, int32_t length);
  // The `length` bytes at `position`, no more than half a block, where the
  // block read ahead holds them, reading that block anew when it does not;
  // null when the file has fewer. A walk compares headers in place.
  const uint8_t* HeldBytes(int64_t position, int32_t length);
  // The sector header at `position`, for a walk. One that lies `far` from
  // the header before it (beyond a large sector's data) is read alone:
  // the block around it would most likely hold nothing else of use.
  const uint8_t* HeaderAt(int64_t position, bool far);
  // Counts one header of a walk against the run's budget; false when it
  // is spent.
  bool WalkOn();
  void SpendBudget();
  int32_t ReadFromFile(int64_t position, void* dest, int32_t length);
  // Reads from where the file stands, counting a failed read.
  int32_t ReadHere(void* dest, int32_t length);
  void DropReadAhead() { readAheadLength = 0; }
  void NoteReadError(int error);

  // The file position of a usable track's first sector header, or -1 when
  // the track can't be read: no image, index out of range, absent, or an
  // offset beyond the disk's size.
  int64_t TrackStart(int32_t track) const;

  // ReadSector's walk, without dropping what was read ahead; the matched
  // sector goes to `found`.
  int32_t FindSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, uint8_t* dest,
                     int32_t limit, RunSector& found);

  // The sectors of one track that a run reads: the first in track order of
  // each R whose C, H and N are the run's there, found by one walk that
  // stops where ReadSector's search stops, each sector's data read into
  // its place in the run as the walk passes it.
  struct TrackSectors {
    RunPosition at; // the track and the C, H and N it was walked for
    bool walked = false;
    bool present[256] = {}; // by R
    int32_t delivered[256]; // the bytes of the sector's step that the file gave
    RunSector sectors[256];
  };
  // Walks the track of `at` for R from at.r to `lastWanted`, the run
  // having `done` of its `total` bytes in `dest`, in steps of `step`.
  void WalkForRun(const RunPosition& at, int32_t lastWanted, uint8_t* dest, int32_t done,
                  int32_t total, int32_t step, TrackSectors& out);

  // The walk of the track listing; it keeps whole headers, IDs, sectors
  // or some of them. With `asSearch` it stops where a sector search does,
  // at a header whose count is 0.
  int32_t WalkTrack(int32_t track, int32_t maxEntries, SectorHeader* headers, uint8_t* ids,
                    RunSector* sectors = nullptr, bool asSearch = false);

  std::FILE* file = nullptr;
  int32_t diskCount = 0;
  int32_t firstSector = 1;
  int32_t lastSector = 16;
  int32_t diskOffsets[kMaxDisks] = {};
  // The size field and track offsets are unsigned on disk: a value of 2^31
  // or more is a huge size, never a negative one.
  uint32_t diskSize = 0; // 0 when no disk is current: then no track is usable
  int32_t diskBase = 0;  // -1 after a selection has reset it
  uint32_t trackOffsets[kTrackCount] = {};
  int32_t mediaType = -1;
  char diskName[kDiskNameLength + 1] = {};

  int32_t readErrors = 0;
  int lastReadError = 0;
  int64_t headersWalked = 0; // since Open(path)
  int32_t fileReads = 0;
  bool budgetSpent = false;
  uint8_t headerAlone[kSectorHeaderSize] = {};

  // A track walk reads 16-byte headers one after the other: one read of
  // the file per block instead of a seek and a read for every header.
  static constexpr int32_t kReadAheadSize = 8192;
  uint8_t readAhead[kReadAheadSize] = {};
  int64_t readAheadStart = 0;
  int32_t readAheadLength = 0;
};
