// d88info's model of an image: each disk, its tracks as the sector search
// walks them, the stretches d88cut reads, and the warnings of all of them.
#include "listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "decoders.h"
#include "sector_marks.h"

namespace d88 {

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
    : image(opened), fileSize(size), runBytes(kLongestStretch), runSectors(kMostRunSectors),
      scratch(kLongestStretch) {
  known = FindKnownDisk(image, runBytes.data());
}

bool ImageListing::DescribeDisk(int32_t index, bool withTracks, DiskListing& disk) {
  disk = DiskListing();
  disk.index = index;
  disk.knownDisk = known.index;
  uint8_t firstSector[kFirstSectorProbe];
  const Recognition recognition = RecognizeDisk(image, index, header, firstSector);
  if (ReadFailed()) {
    return false;
  }
  disk.listed = true;
  disk.offset = image.DiskOffset(index);
  disk.size = header.size;
  disk.media = header.index >= 0 ? header.mediaType : -1;
  disk.writeProtect = header.writeProtect;
  disk.kind = recognition.kind;
  disk.cut = index == known.index;
  std::memcpy(disk.name, header.name, sizeof disk.name);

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
  std::vector<CutSource> sources;
  WalkRecipe(image, header, RecipeOf(disk.kind), runBytes.data(), runSectors.data(),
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
                 if (sources.empty() || sources.back().sector.dataPosition != cut.dataPosition) {
                   sources.push_back({*piece.sector, file.name});
                 }
               });
               if (marked > 0) {
                 files += (total > 0 ? ", " : "") + std::to_string(marked) + " in " + file.name;
                 total += marked;
               }
               if (file.fromImage < file.stretch->fileLength) {
                 firstShort = firstShort < 0 ? file.index : firstShort;
                 ++shortFiles;
                 ForEachUnreadFileSector(file, [&](const RunPosition& at) {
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
  DescribeDoubtfulSectors(disk, sources);
  if (total > 0) {
    disk.warnings.push_back(Warn(disk.index, -1,
                                 "%d %s that d88cut cuts %s dumped with an error status: %s; "
                                 "their bytes may be wrong",
                                 total, total == 1 ? "sector" : "sectors",
                                 total == 1 ? "was" : "were", files.c_str()));
  }
}

// The stretch sectors whose data is longer than their N says, and the IDs
// of stretch sectors that their track holds more than once: which bytes,
// and which copy, d88cut takes, and whether the copies differ.
void ImageListing::DescribeDoubtfulSectors(DiskListing& disk,
                                           const std::vector<CutSource>& sources) {
  int32_t walked = -1;
  std::vector<uint8_t> first, other;
  for (const CutSource& source : sources) {
    const Sector& sector = source.sector;
    const SectorHeader& h = sector.header;
    const int32_t length = 128 << h.n;
    if (sector.DataSize() > length) {
      disk.warnings.push_back(Warn(disk.index, sector.track,
                                   "sector C%d H%d R%d N%d of %s holds %d bytes, more than its N "
                                   "says: d88cut takes the first %d",
                                   h.c, h.h, h.r, h.n, source.file.c_str(), sector.DataSize(),
                                   length));
    }
    if (walked != sector.track) {
      walked = sector.track;
      image.ReadTrack(header, walked, track);
    }
    int32_t copies = 0;
    bool differ = false;
    for (const Sector& copy : track.sectors) {
      const SectorHeader& c = copy.header;
      if (c.c != h.c || c.h != h.h || c.r != h.r || c.n != h.n) {
        continue;
      }
      // The first of them is the one d88cut takes; the others are
      // compared with it.
      std::vector<uint8_t>& bytes = ++copies == 1 ? first : other;
      bytes.resize(static_cast<size_t>(copy.DataSize()));
      image.ReadData(copy.dataPosition, bytes.data(), copy.DataSize());
      differ = differ || (copies > 1 && bytes != first);
    }
    if (copies > 1) {
      disk.warnings.push_back(Warn(disk.index, sector.track,
                                   "track %d holds sector C%d H%d R%d N%d of %s %d times: d88cut "
                                   "takes the first, and the copies %s",
                                   sector.track, h.c, h.h, h.r, h.n, source.file.c_str(), copies,
                                   differ ? "differ" : "are the same"));
    }
  }
}

// A stretch whose run stops before the end of its files: where d88cut's
// run stops and why, which tracks of the stretch it then misses, and what
// its files come to.
Warning ImageListing::MissedTracks(const DiskListing& disk, const StretchFile& last,
                                   int32_t firstShort, int32_t shortFiles, int32_t lastTrack) {
  const Stretch& stretch = *last.stretch;
  const RunStop stop = WhyRunStopped(image, header, last, fileSize, scratch.data());
  const RunPosition& at = stop.at;
  char sector[64];
  std::snprintf(sector, sizeof sector, "sector C%d H%d R%d N%d (track %d)", at.c, at.h, at.r, at.n,
                at.track);
  char where[160];
  const TrackPlace place = PlaceOf(header, at.track);
  const uint32_t offset = place == TrackPlace::Absent ? 0 : header.trackOffsets[at.track];
  switch (stop.cause) {
  case RunStopCause::NotFound:
    if (place == TrackPlace::Absent) {
      std::snprintf(where, sizeof where, "track %d is absent", at.track);
    } else if (place == TrackPlace::BeyondSize) {
      std::snprintf(where, sizeof where, "track %d lies beyond the disk's size", at.track);
    } else if (disk.offset + offset >= Readable(fileSize)) {
      std::snprintf(where, sizeof where, "track %d lies %s", at.track, BeyondWhat(fileSize));
    } else if (EndsWithTheFile(at.track)) {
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
bool ImageListing::EndsWithTheFile(int32_t number) {
  image.ReadTrack(header, number, track);
  return track.end != WalkEnd::CountZero && track.end != WalkEnd::OwnCount &&
         track.endPosition + kSectorHeaderSize > Readable(fileSize);
}

// The sectors of the track as walked: their IDs, the first kMostListed of
// them with where their data lies, and those that are not plain.
void ImageListing::ListSectors(const DiskListing& disk, TrackListing& listing) const {
  const std::vector<Sector>& sectors = track.sectors;
  const auto count = static_cast<int32_t>(sectors.size());
  listing.sectorCount = count;
  if (count > 0) {
    listing.first = sectors.front().header;
    listing.last = sectors.back().header;
  }
  listing.countsUp = count > 1;
  for (int32_t i = 1; i < count && listing.countsUp; ++i) {
    const SectorHeader& a = sectors[i - 1].header;
    const SectorHeader& b = sectors[i].header;
    listing.countsUp = a.c == b.c && a.h == b.h && a.n == b.n && b.r == a.r + 1;
  }
  for (int32_t i = 0; i < count; ++i) {
    const Sector& sector = sectors[i];
    if (i < kMostListed) {
      ListedSector listed = {sector.header, sector.dataPosition, -1};
      for (size_t k = 0; k < disk.cutSectors.size(); ++k) {
        if (disk.cutSectors[k].dataPosition == sector.dataPosition) {
          listed.cut = static_cast<int32_t>(k);
          break;
        }
      }
      listing.listed.push_back(listed);
    }
    MarkedSector marked;
    SpecialMarks(sector.header, marked.marks, sizeof marked.marks);
    if (marked.marks[0] != '\0' && ++listing.markedCount <= kMostListed) {
      marked.header = sector.header;
      listing.marked.push_back(marked);
    }
  }
}

// What ended the walk early: a sector count of 0, or the end of what is
// read, inside a header or a sector's data.
void ImageListing::WarnOfWalkEnd(const DiskListing& disk, TrackListing& listing) const {
  const int32_t count = listing.sectorCount;
  if (track.end == WalkEnd::CountZero) {
    listing.warnings.push_back(
        count == 0 ? Warn(disk.index, track.index,
                          "its first sector header has a sector count of 0; d88cut finds no "
                          "sector on it")
                   : Warn(disk.index, track.index,
                          "sector header %d has a sector count of 0; d88cut finds no sector from "
                          "there on",
                          count));
    return;
  }
  int32_t whole = 0;
  for (const Sector& sector : track.sectors) {
    whole += sector.dataPosition + sector.DataSize() <= Readable(fileSize) ? 1 : 0;
  }
  if (track.end == WalkEnd::EndOfBytes || whole < count) {
    listing.warnings.push_back(Warn(disk.index, track.index,
                                    "its sectors run %s after %d whole sectors",
                                    BeyondWhat(fileSize), whole));
  }
}

// One present track as d88cut's sector search walks it, and what stops
// that walk early.
void ImageListing::DescribeTrack(DiskListing& disk, int32_t number) {
  const TrackPlace place = PlaceOf(header, number);
  if (place == TrackPlace::Absent) {
    return;
  }
  TrackListing listing;
  listing.track = number;
  listing.offset = header.trackOffsets[number];
  listing.sameAs = EarlierTrackAtThePlace(header, number);
  if (place == TrackPlace::BeyondSize) {
    listing.state = TrackState::Unusable;
    listing.sameAs = -1;
    listing.warnings.push_back(Warn(disk.index, number,
                                    "offset %lu lies beyond the disk's size %lu; d88cut can't "
                                    "read this track",
                                    static_cast<unsigned long>(listing.offset),
                                    static_cast<unsigned long>(header.size)));
  } else if (listing.sameAs >= 0) {
    listing.state = TrackState::SameAs;
  } else {
    image.ReadTrack(header, number, track);
    if (ReadFailed()) {
      return; // what was read is not what the track holds
    }
    ListSectors(disk, listing);
    WarnOfWalkEnd(disk, listing);
  }
  disk.tracks.push_back(std::move(listing));
}

bool ImageListing::DescribeUnreadTail(std::vector<Warning>& warnings) {
  const int32_t last = image.DiskCount() - 1;
  Disk lastDisk;
  if (last < 0 || !image.ReadDisk(last, lastDisk)) {
    return !ReadFailed();
  }
  const int64_t end = lastDisk.offset + lastDisk.size;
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

} // namespace d88
