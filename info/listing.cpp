#include "listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sector_marks.h"

namespace {

// A warning's words, as printf would write them.
Warning Warn(int32_t disk, int32_t track, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
Warning Warn(int32_t disk, int32_t track, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return {disk, track, text};
}

// Where the bytes that the programs read end: at the end of the file, or
// at 2 GiB where the file goes on.
int64_t Readable(int64_t fileSize) {
  return std::min(fileSize, kReadLimit);
}

const char* BeyondWhat(int64_t fileSize) {
  return fileSize > kReadLimit ? "beyond the 2 GiB that the programs read"
                               : "past the end of the file";
}

} // namespace

std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value);
  for (int64_t at = static_cast<int64_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

const char* KindWord(DiskKind kind, const char* unknown) {
  switch (kind) {
  case DiskKind::Program:
    return "program";
  case DiskKind::User:
    return "user";
  case DiskKind::Unknown:
    break;
  }
  return unknown;
}

std::string IdList(const TrackListing& track) {
  if (track.countsUp) {
    char text[48];
    std::snprintf(text, sizeof text, "C%d H%d R%d-%d N%d", track.first.c, track.first.h,
                  track.first.r, track.last.r, track.first.n);
    return text;
  }
  std::string list;
  for (size_t i = 0; i < track.listed.size(); ++i) {
    const SectorHeader& h = track.listed[i].header;
    char id[32];
    std::snprintf(id, sizeof id, "%sC%d H%d R%d N%d", i > 0 ? ", " : "", h.c, h.h, h.r, h.n);
    list += id;
  }
  if (track.sectorCount > kMostListed) {
    list += " ... and " + Grouped(track.sectorCount - kMostListed) + " more sectors";
  }
  return list;
}

ImageListing::ImageListing(D88Image& opened, int64_t size)
    : image(opened), fileSize(size), headers(kMostSectorsOnATrack), runBytes(kLongestStretch),
      runSectors(kMostRunSectors) {
  known = FindKnownDisk(image, runBytes.data());
}

bool ImageListing::DescribeDisk(int32_t index, bool withTracks, DiskListing& disk) {
  disk = DiskListing();
  disk.index = index;
  disk.knownDisk = known.index;
  uint8_t firstSector[kFirstSectorProbe];
  const Recognition recognition = RecognizeDisk(image, index, firstSector);
  if (ReadFailed()) {
    return false;
  }
  disk.listed = true;
  disk.offset = image.DiskOffset(index);
  disk.size = image.DiskSize();
  disk.media = image.MediaType();
  disk.kind = recognition.kind;
  disk.cut = index == known.index;
  std::memcpy(disk.name, image.DiskName(), sizeof disk.name);

  const int64_t end = disk.offset + disk.size;
  if (end > fileSize) {
    disk.warnings.push_back(Warn(index, -1, "its size runs %lld bytes past the end of the file",
                                 static_cast<long long>(end - fileSize)));
  } else if (end > kReadLimit) {
    disk.warnings.push_back(Warn(index, -1,
                                 "its last %lld bytes lie beyond the 2 GiB that the programs read",
                                 static_cast<long long>(end - kReadLimit)));
  }
  if (!recognition.firstSectorFound) {
    disk.warnings.push_back(
        Warn(index, -1, "no first sector (track 0, C0 H0 R1 N1) to hold a signature"));
  } else if (recognition.firstSectorBytes < kSignatureEnd) {
    disk.warnings.push_back(Warn(index, -1,
                                 "its first sector holds %d bytes, too few for a signature",
                                 recognition.firstSectorBytes));
  }
  if (disk.cut) {
    DescribeCutMarks(disk);
  }
  for (int32_t track = 0; withTracks && track < kTrackCount && !ReadFailed(); ++track) {
    DescribeTrack(disk, track);
  }
  return !ReadFailed();
}

// Reads the stretches that d88cut cuts from the disk it cuts, as it does:
// where each of their sectors lies, which ones it could not read, and how
// many were dumped with an error status, in which files.
void ImageListing::DescribeCutMarks(DiskListing& disk) {
  int32_t total = 0;
  std::string files;
  WalkRecipe(image, RecipeOf(disk.kind), runBytes.data(), runSectors.data(),
             [&](const StretchFile& file) {
               int32_t marked = 0;
               ForEachFileSector(file, [&](const FileSector& piece) {
                 marked += HasErrorStatus(piece.sector->header) ? 1 : 0;
                 CutSector cut;
                 cut.dataPosition = piece.sector->dataPosition;
                 std::snprintf(cut.file, sizeof cut.file, "%s", file.name);
                 cut.from = piece.fileFrom;
                 cut.to = piece.fileTo;
                 disk.cutSectors.push_back(cut);
               });
               if (marked > 0) {
                 files += (total > 0 ? ", " : "") + std::to_string(marked) + " in " + file.name;
                 total += marked;
               }
               if (file.fromImage < file.stretch->fileLength) {
                 ForEachUnreadFileSector(image, file, [&](const RunPosition& at) {
                   MissingSector missing;
                   missing.at = at;
                   std::snprintf(missing.file, sizeof missing.file, "%s", file.name);
                   disk.missing.push_back(missing);
                 });
               }
               return true;
             });
  if (total > 0 && !ReadFailed()) {
    disk.warnings.push_back(Warn(disk.index, -1,
                                 "%d %s that d88cut cuts %s dumped with an error status: %s; "
                                 "their bytes may be wrong",
                                 total, total == 1 ? "sector" : "sectors",
                                 total == 1 ? "was" : "were", files.c_str()));
  }
}

// One present track as d88cut's sector search walks it, and what stops
// that walk early.
void ImageListing::DescribeTrack(DiskListing& disk, int32_t track) {
  const uint32_t offset = image.TrackOffset(track);
  if (offset == 0) {
    return; // absent
  }
  TrackListing listing;
  listing.track = track;
  listing.offset = offset;
  if (offset > image.DiskSize()) {
    listing.state = TrackState::Unusable;
    listing.warnings.push_back(Warn(disk.index, track,
                                    "offset %lu lies beyond the disk's size %lu; d88cut can't "
                                    "read this track",
                                    static_cast<unsigned long>(offset),
                                    static_cast<unsigned long>(image.DiskSize())));
    disk.tracks.push_back(std::move(listing));
    return;
  }
  for (int32_t earlier = 0; earlier < track; ++earlier) {
    if (image.TrackOffset(earlier) == offset) {
      listing.state = TrackState::SameAs;
      listing.sameAs = earlier;
      disk.tracks.push_back(std::move(listing));
      return;
    }
  }
  const int32_t read = image.ReadTrackHeaders(track, headers.data(), kMostSectorsOnATrack);
  if (ReadFailed()) {
    return; // what was read is not what the track holds
  }
  listing.state = TrackState::Walked;
  // d88cut's search stops at a header whose sector count is 0.
  int32_t count = 0;
  while (count < read && ReadLe16(headers[count].sectorCount) != 0) {
    ++count;
  }
  listing.sectorCount = count;
  if (count > 0) {
    listing.first = headers[0];
    listing.last = headers[count - 1];
  }
  listing.countsUp = count > 1;
  for (int32_t i = 1; i < count && listing.countsUp; ++i) {
    const SectorHeader& a = headers[i - 1];
    const SectorHeader& b = headers[i];
    listing.countsUp = a.c == b.c && a.h == b.h && a.n == b.n && b.r == a.r + 1;
  }
  int64_t position = disk.offset + offset;
  for (int32_t i = 0; i < count && i < kMostListed; ++i) {
    ListedSector sector;
    sector.header = headers[i];
    sector.dataPosition = position + kSectorHeaderSize;
    sector.cut = -1;
    for (size_t k = 0; k < disk.cutSectors.size(); ++k) {
      if (disk.cutSectors[k].dataPosition == sector.dataPosition) {
        sector.cut = static_cast<int32_t>(k);
        break;
      }
    }
    listing.listed.push_back(sector);
    position += kSectorHeaderSize + ReadLe16(headers[i].dataSize);
  }
  for (int32_t i = 0; i < count; ++i) {
    MarkedSector marked;
    SpecialMarks(headers[i], marked.marks, sizeof marked.marks);
    if (marked.marks[0] != '\0' && ++listing.markedCount <= kMostListed) {
      marked.header = headers[i];
      listing.marked.push_back(marked);
    }
  }

  if (count < read) {
    if (count == 0) {
      listing.warnings.push_back(Warn(disk.index, track,
                                      "its first sector header has a sector count of 0; d88cut "
                                      "finds no sector on it"));
    } else {
      listing.warnings.push_back(Warn(disk.index, track,
                                      "sector header %d has a sector count of 0; d88cut finds "
                                      "no sector from there on",
                                      count));
    }
  } else {
    // The walk ended on the count, unless a header was cut off by the end
    // of what is read; the last sector's data may be cut off too.
    const int64_t readable = Readable(fileSize);
    int64_t end = disk.offset + offset;
    int32_t whole = 0;
    for (int32_t i = 0; i < count; ++i) {
      end += kSectorHeaderSize + ReadLe16(headers[i].dataSize);
      if (end <= readable) {
        ++whole;
      }
    }
    const bool headersCut = read < kMostSectorsOnATrack &&
                            (count == 0 || ReadLe16(headers[count - 1].sectorCount) != count);
    if (headersCut || end > readable) {
      listing.warnings.push_back(Warn(disk.index, track,
                                      "its sectors run %s after %d whole sectors",
                                      BeyondWhat(fileSize), whole));
    }
  }
  disk.tracks.push_back(std::move(listing));
}

bool ImageListing::DescribeUnreadTail(std::vector<Warning>& warnings) {
  const int32_t last = kMaxDisks - 1;
  if (image.DiskCount() < kMaxDisks || !image.SelectDisk(last)) {
    return !ReadFailed();
  }
  const int64_t end = int64_t{image.DiskOffset(last)} + image.DiskSize();
  if (end < Readable(fileSize)) {
    warnings.push_back(Warn(last, -1,
                            "the %s bytes after it are not read: the programs take at most 64 "
                            "disks",
                            Grouped(Readable(fileSize) - end).c_str()));
  }
  return !ReadFailed();
}

bool ImageListing::LooksLikeD88() {
  if (image.DiskCount() == 0 || !image.SelectDisk(0) ||
      static_cast<int64_t>(image.DiskSize()) > fileSize) {
    return false;
  }
  for (int32_t track = 0; track < kTrackCount; ++track) {
    if (image.ReadTrackHeaders(track, headers.data(), 1) == 1 &&
        ReadLe16(headers[0].sectorCount) != 0) {
      return true;
    }
  }
  return false;
}
