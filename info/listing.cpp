#include "listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "d88_check.h"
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

// Warnings of the same words on tracks that follow one another become one
// over the range, kept on its last track, so that it follows that track's
// lines: a truncated image says once that its tracks run past the end.
void GroupTrackWarnings(DiskListing& disk) {
  for (size_t t = 1; t < disk.tracks.size(); ++t) {
    std::vector<Warning>& before = disk.tracks[t - 1].warnings;
    TrackListing& track = disk.tracks[t];
    if (disk.tracks[t - 1].track + 1 != track.track) {
      continue;
    }
    for (Warning& warning : track.warnings) {
      for (auto earlier = before.begin(); earlier != before.end(); ++earlier) {
        if (earlier->text == warning.text) {
          warning.track = earlier->track;
          warning.lastTrack = track.track;
          before.erase(earlier);
          break;
        }
      }
    }
  }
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
    : image(opened), fileSize(size), headers(new SectorHeader[kMostSectorsOnATrack]),
      runBytes(kLongestStretch), runSectors(kMostRunSectors), scratch(kLongestStretch) {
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
  GroupTrackWarnings(disk);
  return !ReadFailed();
}

// Reads the stretches that d88cut cuts from the disk it cuts, as it does:
// where each of their sectors lies, which ones it could not read, and how
// many were dumped with an error status, in which files.
void ImageListing::DescribeCutMarks(DiskListing& disk) {
  int32_t total = 0;
  std::string files;
  // Of the stretch being walked: its first file that comes out short, how
  // many do, and the last track that a missing sector of theirs is on.
  int32_t firstShort = -1, shortFiles = 0, lastTrack = -1;
  std::vector<Warning> missed;
  WalkRecipe(image, RecipeOf(disk.kind), runBytes.data(), runSectors.data(),
             [&](const StretchFile& file) {
               if (file.index == 0) {
                 firstShort = -1;
                 shortFiles = 0;
               }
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
                 firstShort = firstShort < 0 ? file.index : firstShort;
                 ++shortFiles;
                 ForEachUnreadFileSector(image, file, [&](const RunPosition& at) {
                   MissingSector missing;
                   missing.at = at;
                   std::snprintf(missing.file, sizeof missing.file, "%s", file.name);
                   disk.missing.push_back(missing);
                   lastTrack = at.track;
                 });
               }
               if (file.index == file.stretch->fileCount - 1 && shortFiles > 0) {
                 missed.push_back(MissedTracks(disk, file, firstShort, shortFiles, lastTrack));
               }
               return true;
             });
  if (ReadFailed()) {
    return;
  }
  disk.warnings.insert(disk.warnings.end(), missed.begin(), missed.end());
  if (total > 0) {
    disk.warnings.push_back(Warn(disk.index, -1,
                                 "%d %s that d88cut cuts %s dumped with an error status: %s; "
                                 "their bytes may be wrong",
                                 total, total == 1 ? "sector" : "sectors",
                                 total == 1 ? "was" : "were", files.c_str()));
  }
}

// A stretch whose run stops before the end of its files: where d88cut's
// run stops and why, which tracks of the stretch it then misses, and what
// its files come to.
Warning ImageListing::MissedTracks(const DiskListing& disk, const StretchFile& last,
                                   int32_t firstShort, int32_t shortFiles, int32_t lastTrack) {
  const Stretch& stretch = *last.stretch;
  const RunStop stop = WhyRunStopped(image, last, fileSize, scratch.data());
  const RunPosition& at = stop.at;
  char sector[64];
  std::snprintf(sector, sizeof sector, "sector C%d H%d R%d N%d (track %d)", at.c, at.h, at.r, at.n,
                at.track);
  char where[160];
  const uint32_t offset = image.TrackOffset(at.track);
  switch (stop.cause) {
  case RunStopCause::NotFound:
    if (at.track < 0 || at.track >= kTrackCount || offset == 0) {
      std::snprintf(where, sizeof where, "track %d is absent", at.track);
    } else if (offset > image.DiskSize()) {
      std::snprintf(where, sizeof where, "track %d lies beyond the disk's size", at.track);
    } else if (disk.offset + offset >= Readable(fileSize)) {
      std::snprintf(where, sizeof where, "track %d lies %s", at.track, BeyondWhat(fileSize));
    } else if (EndsWithTheFile(disk.offset + offset, at.track)) {
      std::snprintf(where, sizeof where,
                    "the file ends inside track %d, before its sector C%d H%d R%d N%d", at.track,
                    at.c, at.h, at.r, at.n);
    } else {
      std::snprintf(where, sizeof where, "track %d has no sector C%d H%d R%d N%d", at.track, at.c,
                    at.h, at.r, at.n);
    }
    break;
  case RunStopCause::ShortData:
    std::snprintf(where, sizeof where, "%s holds %d bytes, not %d", sector, stop.dataSize,
                  stop.wanted);
    break;
  case RunStopCause::PastEndOfFile:
    std::snprintf(where, sizeof where, "%s runs past the end of the file", sector);
    break;
  case RunStopCause::Beyond2GiB:
    std::snprintf(where, sizeof where, "%s lies beyond the 2 GiB that the programs read", sector);
    break;
  }
  char files[48];
  char name[16];
  FileName(stretch, firstShort, name, sizeof name);
  if (shortFiles == 1) {
    std::snprintf(files, sizeof files, "%s", name);
  } else {
    char lastName[16];
    FileName(stretch, firstShort + shortFiles - 1, lastName, sizeof lastName);
    std::snprintf(files, sizeof files, "%s to %s", name, lastName);
  }
  const bool notWritten = last.run->got == 0 && !stretch.writtenWhenNothingRead;
  Warning warning = Warn(disk.index, at.track, "d88cut's run stops where %s: %s %s", where, files,
                         notWritten        ? "is not written"
                         : shortFiles == 1 ? "comes out short, the rest zeros"
                                           : "come out short, the rest zeros");
  warning.lastTrack = lastTrack > at.track ? lastTrack : -1;
  return warning;
}

// Whether the sector search along a track is cut off by the end of what
// is read, rather than ended by the track's own headers.
bool ImageListing::EndsWithTheFile(int64_t start, int32_t track) {
  const int32_t read = image.ReadTrackHeaders(track, headers.get(), kMostSectorsOnATrack);
  int64_t end = start;
  for (int32_t i = 0; i < read; ++i) {
    if (ReadLe16(headers[i].sectorCount) == 0) {
      return false;
    }
    end += kSectorHeaderSize + ReadLe16(headers[i].dataSize);
  }
  const bool endedOnItsCount = read > 0 && ReadLe16(headers[read - 1].sectorCount) == read;
  return !endedOnItsCount && end + kSectorHeaderSize > Readable(fileSize);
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
  const int32_t read = image.ReadTrackHeaders(track, headers.get(), kMostSectorsOnATrack);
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
  const int32_t last = image.DiskCount() - 1;
  if (last < 0 || !image.SelectDisk(last)) {
    return !ReadFailed();
  }
  const int64_t end = int64_t{image.DiskOffset(last)} + image.DiskSize();
  if (image.DiskCount() == kMaxDisks && end < Readable(fileSize)) {
    warnings.push_back(Warn(last, -1,
                            "the %s bytes after it are not read: the programs take at most 64 "
                            "disks",
                            Grouped(Readable(fileSize) - end).c_str()));
  } else if (end >= kReadLimit && end + kDiskHeaderSize <= fileSize) {
    warnings.push_back(Warn(last, -1,
                            "the %s bytes after it are not read: a disk there would start at "
                            "offset %lld, at or past the 2 GiB that the programs read",
                            Grouped(fileSize - end).c_str(), static_cast<long long>(end)));
  }
  return !ReadFailed();
}

bool ImageListing::LooksLikeD88(std::string& why) {
  const char* words = "";
  const bool d88 = ::LooksLikeD88(image, fileSize, known, words);
  why = words;
  return d88;
}
