// The D88 reader: the disks of an image indexed by their size fields, a
// disk's header read, and every read of the source bounded and counted.
#include "d88_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace d88 {

TrackPlace PlaceOf(const Disk& disk, int32_t track) {
  if (disk.index < 0 || track < 0 || track >= disk.tableEntries) {
    return TrackPlace::Absent;
  }
  const uint32_t offset = disk.trackOffsets[track];
  // Some tools fill the entries of unused tracks with the disk's size
  // instead of 0: nothing of the disk lies there.
  if (offset == 0 || offset == disk.size) {
    return TrackPlace::Absent;
  }
  return offset > disk.size ? TrackPlace::BeyondSize : TrackPlace::InImage;
}

int32_t EarlierTrackAtThePlace(const Disk& disk, int32_t track) {
  for (int32_t earlier = 0; earlier < track; ++earlier) {
    if (disk.trackOffsets[earlier] == disk.trackOffsets[track]) {
      return earlier;
    }
  }
  return -1;
}

void ReadTrackTable(const uint8_t* header, uint32_t (&offsets)[kTrackCount]) {
  for (int32_t t = 0; t < kTrackCount; ++t) {
    offsets[t] = ReadLe32(header + 0x20 + 4 * t);
  }
}

int32_t TableEntries(const uint32_t (&offsets)[kTrackCount]) {
  // Where the last four entries are 0, both readings of the table agree.
  if ((offsets[160] | offsets[161] | offsets[162] | offsets[163]) == 0) {
    return kTrackCount;
  }
  // Some tools write a header of 672 bytes, a table of 160 tracks: their
  // first track starts where the 161st entry would be.
  uint32_t first = 0;
  for (int32_t i = 0; i < kShortTrackCount; ++i) {
    if (offsets[i] != 0 && (first == 0 || offsets[i] < first)) {
      first = offsets[i];
    }
  }
  return first == kShortDiskHeaderSize ? kShortTrackCount : kTrackCount;
}

// ---- Opening and indexing

D88Image::~D88Image() = default;

void D88Image::Reset() {
  source.reset();
  diskCount = 0;
  firstLength = 0;
  readErrors = 0;
  lastReadError = 0;
  RenewBudget();
  budgetSpent = false;
  DropReadAhead();
}

bool D88Image::Open(std::FILE* file) {
  Reset();
  if (file == nullptr) {
    return false;
  }
  source = std::make_unique<FileSource>(file);
  return IndexDisks();
}

bool D88Image::Open(const char* path) {
  Reset();
  std::FILE* file = std::fopen(path, "rb");
  return file != nullptr && Open(file);
}

bool D88Image::Open(std::vector<uint8_t> bytes) {
  Reset();
  source = std::make_unique<MemorySource>(std::move(bytes));
  return IndexDisks();
}

void D88Image::Close() {
  Reset();
}

bool D88Image::IndexDisks() {
  // What the image holds first, which tells a D88 from other formats: read
  // with the first disk's header, in the same read.
  firstLength = ReadAt(0, firstBytes, kDiskHeaderSize);
  // Each disk starts where the one before it ends, by its size field. Any
  // 688 bytes found there count as a disk; a size of 0 indexes the same
  // disk again until the table is full.
  int64_t offset = 0;
  while (diskCount < kMaxDisks && offset < kReadLimit) {
    DiskHeader header;
    if (ReadAt(offset, &header, kDiskHeaderSize) < kDiskHeaderSize) {
      break;
    }
    diskOffsets[diskCount++] = offset;
    offset += ReadLe32(header.diskSize);
  }
  // Some systems open a folder for reading and fail only on the read: such
  // a path is no image, and neither is one whose disks can't all be found
  // because a read failed.
  if (readErrors > 0) {
    const int error = lastReadError;
    Reset();
    readErrors = 1;
    lastReadError = error;
    return false;
  }
  return true;
}

int64_t D88Image::DiskOffset(int32_t index) const {
  return index >= 0 && index < diskCount ? diskOffsets[index] : -1;
}

bool D88Image::ReadDisk(int32_t index, Disk& disk) {
  disk = Disk();
  DiskHeader header;
  if (index < 0 || index >= diskCount ||
      ReadAt(diskOffsets[index], &header, kDiskHeaderSize) < kDiskHeaderSize) {
    return false; // out of range, or the image has shrunk since it was indexed
  }
  disk.index = index;
  disk.offset = diskOffsets[index];
  disk.size = ReadLe32(header.diskSize);
  disk.mediaType = header.mediaType;
  disk.writeProtect = header.writeProtect;
  ReadTrackTable(reinterpret_cast<const uint8_t*>(&header), disk.trackOffsets);
  disk.tableEntries = TableEntries(disk.trackOffsets);
  // The name is the first 16 bytes up to a NUL; byte 16 stays NUL.
  for (int32_t i = 0; i < kDiskNameLength && header.name[i] != 0; ++i) {
    disk.name[i] = static_cast<char>(header.name[i]);
  }
  return true;
}

// ---- Reads of the source, bounded

void D88Image::NoteReadError(int error) {
  ++readErrors;
  lastReadError = error;
}

void D88Image::RenewBudget() {
  headersWalked = 0;
  sourceReads = 0;
  bytesRead = 0;
}

void D88Image::SpendBudget() {
  if (!budgetSpent) {
    budgetSpent = true;
    NoteReadError(kWalkBudgetSpent);
  }
}

int32_t D88Image::ReadFromSource(int64_t position, void* dest, int32_t length) {
  if (source == nullptr || position < 0 || position >= kReadLimit || length <= 0) {
    return 0;
  }
  length = static_cast<int32_t>(std::min<int64_t>(length, kReadLimit - position));
  if (budgetSpent || ++sourceReads > kMostReadsARun || (bytesRead += length) > kMostBytesARun) {
    SpendBudget();
    return 0;
  }
  const int32_t failures = source->Failures();
  const int32_t got = source->ReadAt(position, dest, length);
  if (source->Failures() != failures) {
    NoteReadError(source->LastError());
  }
  return got;
}

int32_t D88Image::ReadAt(int64_t position, void* dest, int32_t length) {
  if (position < 0 || length <= 0) {
    return 0;
  }
  if (length > kReadAheadSize / 2) {
    return ReadFromSource(position, dest, length);
  }
  const uint8_t* held = HeldBytes(position, length);
  if (held != nullptr) {
    std::memcpy(dest, held, static_cast<size_t>(length));
    return length;
  }
  // Near the end of the image the block holds less than was asked for.
  const int64_t available = readAheadStart + readAheadLength - position;
  const auto got = static_cast<int32_t>(std::clamp<int64_t>(available, 0, length));
  std::memcpy(dest, readAhead + (position - readAheadStart), static_cast<size_t>(got));
  return got;
}

const uint8_t* D88Image::HeldBytes(int64_t position, int32_t length) {
  const int64_t end = position + length;
  if (position < readAheadStart || end > readAheadStart + readAheadLength) {
    // A block starts where it is needed: a walk along a track reads each
    // byte of it once.
    readAheadStart = position;
    readAheadLength = ReadFromSource(readAheadStart, readAhead, kReadAheadSize);
    if (end > readAheadStart + readAheadLength) {
      return nullptr;
    }
  }
  return readAhead + (position - readAheadStart);
}

const uint8_t* D88Image::HeaderAt(int64_t position, bool far) {
  if (budgetSpent || ++headersWalked > kMostHeadersARun) {
    SpendBudget();
    return nullptr;
  }
  const bool held = position >= readAheadStart &&
                    position + kSectorHeaderSize <= readAheadStart + readAheadLength;
  if (!far || held) {
    return HeldBytes(position, kSectorHeaderSize);
  }
  return ReadFromSource(position, headerAlone, kSectorHeaderSize) == kSectorHeaderSize ? headerAlone
                                                                                       : nullptr;
}

int32_t D88Image::ReadData(int64_t position, uint8_t* dest, int32_t length) {
  // From the block the walk that gave the position read, where it holds
  // them: a track's data read sector by sector is read once.
  return ReadAt(position, dest, length);
}

int32_t D88Image::ReadInOrder(uint8_t* dest, int32_t length, bool restart) {
  DropReadAhead();
  if (source == nullptr || length <= 0) {
    return 0;
  }
  const int32_t failures = source->Failures();
  const int32_t got = source->ReadInOrder(dest, length, restart);
  if (source->Failures() != failures) {
    NoteReadError(source->LastError());
  }
  return got;
}

} // namespace d88
