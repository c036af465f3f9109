#include "d88_image.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

D88Image::~D88Image() {
  if (file != nullptr) {
    std::fclose(file);
  }
}

bool D88Image::Open(const char* path) {
  DropReadAhead();
  if (path == nullptr || file != nullptr) {
    // The close path: with no file, no read succeeds, so the rest of the
    // current disk's fields may stay as they are.
    if (file != nullptr) {
      std::fclose(file);
      file = nullptr;
    }
    diskCount = 0;
    mediaType = -1;
    if (path == nullptr) {
      return true;
    }
  }

  readErrors = 0;
  lastReadError = 0;
  headersWalked = 0;
  fileReads = 0;
  budgetSpent = false;
  std::FILE* opened = std::fopen(path, "rb");
  if (opened == nullptr) {
    return false;
  }
  file = opened;
  // The reader keeps its own block of the file: the stream's buffer would
  // make a read of one far header one of a whole buffer.
  std::setvbuf(file, nullptr, _IONBF, 0);

  // A new image has no disk current: an earlier selection belongs to
  // another file.
  diskBase = -1;
  diskSize = 0;
  mediaType = -1;
  diskName[0] = '\0';

  // Each disk starts where the one before it ends, by its size field. Any
  // 688 bytes found there count as a disk; a size of 0 indexes the same
  // disk again until the table is full.
  diskCount = 0;
  int64_t offset = 0;
  while (diskCount < kMaxDisks && offset < kReadLimit) {
    DiskHeader header;
    if (ReadAt(offset, &header, kDiskHeaderSize) < kDiskHeaderSize) {
      break;
    }
    diskOffsets[diskCount] = static_cast<int32_t>(offset);
    offset += ReadLe32(header.diskSize);
    ++diskCount;
  }

  // Some systems open a folder for reading and fail only on the read: such
  // a path is no image, and neither is one whose disks can't all be found
  // because a read failed.
  if (readErrors > 0) {
    std::fclose(file);
    file = nullptr;
    diskCount = 0;
    return false;
  }
  return true;
}

bool D88Image::SelectDisk(int32_t index) {
  DropReadAhead();
  if (file == nullptr) {
    return false;
  }
  diskBase = -1;
  mediaType = -1;
  diskSize = 0; // makes every track unusable until a header has been read
  diskName[0] = '\0';
  if (index < 0 || index >= diskCount) {
    return false;
  }

  DiskHeader header;
  if (ReadAt(diskOffsets[index], &header, kDiskHeaderSize) < kDiskHeaderSize) {
    return false; // the file has shrunk since it was indexed
  }
  diskBase = diskOffsets[index];
  for (int32_t i = 0; i < kTrackCount; ++i) {
    trackOffsets[i] = ReadLe32(header.trackTable[i]);
  }
  mediaType = header.mediaType;
  diskSize = ReadLe32(header.diskSize);

  // The name is the first 16 bytes up to a NUL; byte 16 stays NUL.
  int32_t length = 0;
  while (length < kDiskNameLength && header.name[length] != 0) {
    ++length;
  }
  std::memcpy(diskName, header.name, static_cast<size_t>(length));
  std::memset(diskName + length, 0, static_cast<size_t>(kDiskNameLength - length));
  return true;
}

void D88Image::SetSectorRange(int32_t first, int32_t last) {
  firstSector = first;
  lastSector = last;
}

int32_t D88Image::ReadFromFile(int64_t position, void* dest, int32_t length) {
  if (file == nullptr || position < 0 || position >= kReadLimit || length <= 0) {
    return 0;
  }
  if (budgetSpent || ++fileReads > kMostReadsARun) {
    SpendBudget();
    return 0;
  }
  length = static_cast<int32_t>(std::min<int64_t>(length, kReadLimit - position));
  errno = 0;
  if (std::fseek(file, static_cast<long>(position), SEEK_SET) != 0) {
    NoteReadError(errno);
    return 0;
  }
  return ReadHere(dest, length);
}

int32_t D88Image::ReadHere(void* dest, int32_t length) {
  errno = 0;
  const size_t got = std::fread(dest, 1, static_cast<size_t>(length), file);
  if (got < static_cast<size_t>(length) && std::ferror(file)) {
    NoteReadError(errno);
    std::clearerr(file); // the count keeps it; the next read starts afresh
  }
  return static_cast<int32_t>(got);
}

void D88Image::NoteReadError(int error) {
  ++readErrors;
  lastReadError = error;
}

void D88Image::SpendBudget() {
  if (!budgetSpent) {
    budgetSpent = true;
    NoteReadError(kWalkBudgetSpent);
  }
}

bool D88Image::WalkOn() {
  if (budgetSpent || ++headersWalked > kMostHeadersARun) {
    SpendBudget();
    return false;
  }
  return true;
}

int32_t D88Image::ReadAt(int64_t position, void* dest, int32_t length) {
  if (position < 0 || length <= 0) {
    return 0;
  }
  if (length > kReadAheadSize / 2) {
    return ReadFromFile(position, dest, length);
  }
  const uint8_t* held = HeldBytes(position, length);
  if (held != nullptr) {
    std::memcpy(dest, held, static_cast<size_t>(length));
    return length;
  }
  // Near the end of the file the block holds less than was asked for.
  const int64_t available = readAheadStart + readAheadLength - position;
  const auto got = static_cast<int32_t>(std::clamp<int64_t>(available, 0, length));
  std::memcpy(dest, readAhead + (position - readAheadStart), static_cast<size_t>(got));
  return got;
}

const uint8_t* D88Image::HeldBytes(int64_t position, int32_t length) {
  const int64_t end = position + length;
  if (position < readAheadStart || end > readAheadStart + readAheadLength) {
    // Blocks start on a multiple of half their size, so a walk that goes
    // back to the start of its track mostly finds it still held.
    readAheadStart = position - position % (kReadAheadSize / 2);
    readAheadLength = ReadFromFile(readAheadStart, readAhead, kReadAheadSize);
    if (end > readAheadStart + readAheadLength) {
      return nullptr;
    }
  }
  return readAhead + (position - readAheadStart);
}

const uint8_t* D88Image::HeaderAt(int64_t position, bool far) {
  if (!WalkOn()) {
    return nullptr;
  }
  const bool held = position >= readAheadStart &&
                    position + kSectorHeaderSize <= readAheadStart + readAheadLength;
  if (!far || held) {
    return HeldBytes(position, kSectorHeaderSize);
  }
  return ReadFromFile(position, headerAlone, kSectorHeaderSize) == kSectorHeaderSize ? headerAlone
                                                                                     : nullptr;
}

int64_t D88Image::TrackStart(int32_t track) const {
  if (file == nullptr || track < 0 || track >= kTrackCount) {
    return -1;
  }
  const uint32_t offset = trackOffsets[track];
  // An offset equal to the disk's size is still usable; with no disk
  // current the size is 0 and nothing is.
  if (offset == 0 || offset > diskSize) {
    return -1;
  }
  return int64_t{diskBase} + offset;
}

int32_t D88Image::ReadSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                             uint8_t* dest, int32_t limit, RunSector* found) {
  DropReadAhead();
  RunSector matched;
  matched.track = -1;
  const int32_t got = FindSector(track, c, h, r, n, dest, limit, matched);
  if (found != nullptr && matched.track >= 0) {
    *found = matched;
  }
  return got;
}

int32_t D88Image::FindSector(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                             uint8_t* dest, int32_t limit, RunSector& found) {
  int64_t position = TrackStart(track);
  if (position < 0 || limit < 0) {
    return 0;
  }
  // Walk the track's headers from its first sector; the first sector whose
  // ID matches wins. Each header carries the track's sector count, and the
  // walk skips by the data size field, not by N. No track holds more
  // sectors than its 16-bit count can say, so a walk whose counts never
  // end it (a hostile image) stops there instead of at the end of the file.
  bool far = false;
  for (int32_t i = 0; i < kMostSectorsOnATrack; ++i) {
    const uint8_t* header = HeaderAt(position, far);
    if (header == nullptr) {
      return 0;
    }
    position += kSectorHeaderSize;
    const int32_t count = ReadLe16(header + kSectorCountOffset);
    if (count == 0) {
      return 0;
    }
    const int32_t dataSize = ReadLe16(header + kDataSizeOffset);
    far = dataSize >= kReadAheadSize / 2;
    if (header[0] == c && header[1] == h && header[2] == r && header[3] == n) {
      found.track = track;
      std::memcpy(&found.header, header, kSectorHeaderSize);
      found.dataPosition = position;
      // What the file really delivered: an image that ends inside this
      // sector's data gives fewer bytes than asked for.
      return ReadAt(position, dest, std::min(dataSize, limit));
    }
    position += dataSize;
    if (i == count - 1) {
      return 0;
    }
  }
  return 0;
}

int32_t D88Image::ReadSectors(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
                              uint8_t* dest, int32_t total, RunSector* sectors) {
  if (n < 0 || n > 23) {
    return 0; // 128 << n would not be a positive 32-bit step
  }
  DropReadAhead(); // but kept from one step of the run to the next
  RunPosition at = {track, c, h, r, n};
  const int32_t sectorLength = 128 << n;
  // A run asks for one sector after another on the same track: the track
  // is walked once for all of them, not once for each.
  TrackSectors onTrack;
  int32_t done = 0;
  while (done < total) {
    // Only the last step is short.
    const int32_t step = std::min(sectorLength, total - done);
    if (!onTrack.walked || onTrack.at.track != at.track || onTrack.at.c != at.c ||
        onTrack.at.h != at.h) {
      // The run asks this track for R up to its last sector, or, from a
      // start above the range, for every R after that, but no further
      // than the run goes.
      const int64_t steps = (int64_t{total} - done + sectorLength - 1) / sectorLength;
      const int64_t lastWanted =
          std::min<int64_t>(at.r <= lastSector ? lastSector : 255, int64_t{at.r} + steps - 1);
      WalkForRun(at, static_cast<int32_t>(std::min<int64_t>(lastWanted, 255)), dest, done, total,
                 sectorLength, onTrack);
    }
    const bool there = at.r >= 0 && at.r <= 255 && onTrack.present[at.r];
    if (!there || onTrack.delivered[at.r] < step) {
      return done; // a failed step's bytes are not counted
    }
    if (sectors != nullptr) {
      *sectors++ = onTrack.sectors[at.r];
    }
    done += step;
    at = NextInRun(at);
  }
  return done;
}

void D88Image::WalkForRun(const RunPosition& at, int32_t lastWanted, uint8_t* dest, int32_t done,
                          int32_t total, int32_t step, TrackSectors& out) {
  out.at = at;
  out.walked = true;
  std::memset(out.present, 0, sizeof out.present);
  int64_t position = TrackStart(at.track);
  const int32_t firstWanted = at.r;
  lastWanted = std::min(lastWanted, 255);
  int32_t wanted = lastWanted - firstWanted + 1;
  if (position < 0 || firstWanted < 0 || wanted <= 0) {
    return;
  }
  // The same walk as FindSector's, which keeps the first match of every R
  // the run will ask for and stops once it has them all.
  bool far = false;
  for (int32_t i = 0; i < kMostSectorsOnATrack; ++i) {
    const uint8_t* header = HeaderAt(position, far);
    if (header == nullptr) {
      return;
    }
    position += kSectorHeaderSize;
    const int32_t count = ReadLe16(header + kSectorCountOffset);
    if (count == 0) {
      return;
    }
    const int32_t dataSize = ReadLe16(header + kDataSizeOffset);
    far = dataSize >= kReadAheadSize / 2;
    const int32_t r = header[2];
    if (header[0] == at.c && header[1] == at.h && header[3] == at.n && r >= firstWanted &&
        r <= lastWanted && !out.present[r]) {
      out.present[r] = true;
      RunSector& sector = out.sectors[r];
      sector.track = at.track;
      std::memcpy(&sector.header, header, kSectorHeaderSize);
      sector.dataPosition = position;
      // Its place in the run, if the run goes that far.
      const int64_t place = done + int64_t{r - firstWanted} * step;
      out.delivered[r] = 0;
      if (place < total) {
        const int32_t length = std::min<int64_t>(step, total - place);
        out.delivered[r] = ReadAt(position, dest + place, std::min(dataSize, length));
      }
      if (--wanted == 0) {
        return;
      }
    }
    position += dataSize;
    if (i == count - 1) {
      return;
    }
  }
}

RunPosition D88Image::NextInRun(RunPosition at) const {
  // A run steps to the other side at the last sector of a track, and to
  // side 0 of the next cylinder after side 1.
  if (at.r == lastSector) {
    ++at.track;
    if (at.h == 0) {
      at.h = 1;
    } else {
      at.h = 0;
      ++at.c;
    }
    at.r = firstSector;
  } else {
    ++at.r;
  }
  return at;
}

int32_t D88Image::WalkTrack(int32_t track, int32_t maxEntries, SectorHeader* headers,
                            uint8_t* ids, RunSector* sectors, bool asSearch) {
  DropReadAhead();
  int64_t position = TrackStart(track);
  if (position < 0) {
    return 0;
  }
  int32_t i = 0;
  bool far = false;
  while (i < maxEntries) {
    const uint8_t* bytes = HeaderAt(position, far);
    if (bytes == nullptr) {
      break;
    }
    SectorHeader header;
    std::memcpy(&header, bytes, kSectorHeaderSize);
    far = ReadLe16(header.dataSize) >= kReadAheadSize / 2;
    if (asSearch && ReadLe16(header.sectorCount) == 0) {
      break;
    }
    if (headers != nullptr) {
      headers[i] = header;
    }
    if (sectors != nullptr) {
      sectors[i] = {track, header, position + kSectorHeaderSize};
    }
    if (ids != nullptr) {
      const uint8_t id[4] = {header.c, header.h, header.r, header.n};
      std::memcpy(ids + 4 * i, id, sizeof id);
    }
    position += kSectorHeaderSize + ReadLe16(header.dataSize);
    ++i;
    // A count of 0 never equals an entry number here, so the walk goes on.
    if (i == ReadLe16(header.sectorCount)) {
      break;
    }
  }
  return i;
}

int32_t D88Image::ReadTrackIds(int32_t track, uint8_t* out, int32_t outLen) {
  if (outLen < 4) {
    return 0;
  }
  return 4 * WalkTrack(track, outLen / 4, nullptr, out);
}

int32_t D88Image::ReadTrackHeaders(int32_t track, SectorHeader* out, int32_t maxHeaders) {
  return WalkTrack(track, maxHeaders, out, nullptr);
}

int32_t D88Image::ReadTrackSectors(int32_t track, RunSector* out, int32_t maxSectors) {
  return WalkTrack(track, std::min(maxSectors, kMostSectorsOnATrack), nullptr, nullptr, out, true);
}

int32_t D88Image::ReadData(int64_t position, uint8_t* dest, int32_t length) {
  // From the block the walk that gave the position read, where it holds
  // them: a track's data read sector by sector is read once.
  return ReadAt(position, dest, length);
}

int32_t D88Image::ReadInOrder(uint8_t* dest, int32_t length, bool restart) {
  DropReadAhead();
  if (file == nullptr || length <= 0) {
    return 0;
  }
  // From the start, a file of any size is read in order with no seek that
  // a long could not hold.
  errno = 0;
  if (restart && std::fseek(file, 0, SEEK_SET) != 0) {
    NoteReadError(errno);
    return 0;
  }
  return ReadHere(dest, length);
}

int32_t D88Image::DiskOffset(int32_t index) const {
  return index >= 0 && index < diskCount ? diskOffsets[index] : -1;
}

uint32_t D88Image::TrackOffset(int32_t track) const {
  const bool diskCurrent = mediaType >= 0;
  return diskCurrent && track >= 0 && track < kTrackCount ? trackOffsets[track] : 0;
}
