#include "put.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "console.h"
#include "d88_image.h"
#include "file_identity.h"
#include "output_file.h"
#include "recognition.h"
#include "stretches.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitPut = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitRefused = 2;

// The first file position the programs never read.
constexpr int64_t kReadLimit = int64_t{1} << 31;

D88Image Source; // the image, never written
D88Image Copy;   // the copy, read back before it takes NEW's name

uint8_t FirstSector[kFirstSectorProbe];

// The files of each stretch of the recipe, one after the other, as the
// first bytes of the stretch's run, and the image's own bytes there; a run
// as read, and its sectors.
uint8_t FileBytes[kMostStretches][kLongestStretch];
uint8_t ImageBytes[kMostStretches][kLongestStretch];
uint8_t RunBytes[kLongestStretch];
RunSector RunSectors[kMostRunSectors];

// The bytes of one file that go to one sector's data in the image.
struct Patch {
  int64_t position; // in the image file
  int32_t length;
  const uint8_t* bytes; // the file's
  const uint8_t* was;   // the image's
  char name[8];         // whose bytes they are
  RunPosition id;       // the sector's track and ID
  int64_t dataPosition; // where the sector's data starts
};
Patch Patches[kMostStretches * kMostRunSectors];
int32_t PatchCount = 0;

// The files read from the folder, which NEW must not be.
FileIdentity FilesRead[kMostRecipeFiles];
int32_t FilesReadCount = 0;

// A found sector's track and ID.
RunPosition PositionOf(const RunSector& sector) {
  return {sector.track, sector.header.c, sector.header.h, sector.header.r, sector.header.n};
}

int ImageUnreadable() {
  ReportShiftJis(kOpenFailedMessage);
  return kExitUnreadable;
}

// Reads file `name` of the current folder, which must be a regular file of
// exactly `length` bytes, into `dest`.
bool LoadFile(const char* name, uint8_t* dest, int32_t length) {
  const fs::path path = fs::u8path(name);
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) {
    ReportProblem("d88put: %s: missing from this folder\n", name);
    return false;
  }
  if (error) {
    // A link that leads nowhere it can reach, a loop of links, a folder
    // that can't be searched: the system says which.
    ReportProblem("d88put: %s: can't be read: %s\n", name, error.message().c_str());
    return false;
  }
  if (!fs::is_regular_file(status)) {
    ReportProblem("d88put: %s: not a regular file\n", name);
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size != static_cast<std::uintmax_t>(length)) {
    ReportProblem("d88put: %s: %llu bytes, not %d\n", name, static_cast<unsigned long long>(size),
                  static_cast<int>(length));
    return false;
  }
  errno = 0;
  std::FILE* in = std::fopen(name, "rb");
  const bool read =
      in != nullptr && !error &&
      std::fread(dest, 1, static_cast<size_t>(length), in) == static_cast<size_t>(length);
  const int reason = errno;
  if (in != nullptr) {
    if (FilesReadCount < kMostRecipeFiles) {
      FilesRead[FilesReadCount++] = IdentityOfStream(in);
    }
    std::fclose(in);
  }
  if (!read) {
    ReportProblem("d88put: %s: can't be read: %s\n", name,
                  reason != 0 ? std::strerror(reason) : "read error");
  }
  return read;
}

void ReportSector(const char* name, const RunPosition& at, const char* what) {
  ReportProblem("d88put: %s: sector C%d H%d R%d N%d (track %d) %s\n", name, static_cast<int>(at.c),
                static_cast<int>(at.h), static_cast<int>(at.r), static_cast<int>(at.n),
                static_cast<int>(at.track), what);
}

// A file whose run stopped before its end: names the sector where it
// stopped and why.
void ReportShortRun(const StretchFile& file, int64_t imageSize) {
  const StretchRun& run = *file.run;
  const Stretch& stretch = *file.stretch;
  const int32_t step = run.sectorLength;
  const int32_t stopped = run.got / step;
  RunPosition at = {stretch.track, stretch.c, stretch.h, stretch.r, stretch.n};
  if (stopped > 0) {
    at = Source.NextInRun(PositionOf(run.sectors[stopped - 1]));
  }
  const int32_t wanted = std::min(step, stretch.fileCount * stretch.fileLength - stopped * step);
  RunSector found;
  found.track = -1;
  Source.ReadSector(at.track, at.c, at.h, at.r, at.n, RunBytes, wanted, &found);
  char what[64];
  if (found.track < 0) {
    std::snprintf(what, sizeof what, "is not in the image");
  } else if (ReadLe16(found.header.dataSize) < wanted) {
    std::snprintf(what, sizeof what, "holds %d bytes, not %d",
                  static_cast<int>(ReadLe16(found.header.dataSize)), static_cast<int>(wanted));
  } else if (found.dataPosition + wanted > kReadLimit && imageSize > kReadLimit) {
    std::snprintf(what, sizeof what, "lies beyond the 2 GiB that the programs read");
  } else {
    std::snprintf(what, sizeof what, "runs past the end of the image");
  }
  ReportSector(file.name, at, what);
}

// Records where each byte of a file goes: the data of the sectors that
// d88cut cut it from, as d88cut reads them.
void AddPatches(const StretchFile& file) {
  const int32_t step = file.run->sectorLength;
  const int32_t end = file.start + file.stretch->fileLength;
  std::memcpy(ImageBytes[file.stretchIndex] + file.start, file.bytes,
              static_cast<size_t>(file.stretch->fileLength));
  for (int32_t k = file.firstSector; k < file.endSector; ++k) {
    const RunSector& sector = file.run->sectors[k];
    const int32_t from = std::max(k * step, file.start);
    const int32_t to = std::min((k + 1) * step, end);
    Patch& patch = Patches[PatchCount++];
    patch.position = sector.dataPosition + (from - k * step);
    patch.length = to - from;
    patch.bytes = FileBytes[file.stretchIndex] + from;
    patch.was = ImageBytes[file.stretchIndex] + from;
    std::snprintf(patch.name, sizeof patch.name, "%s", file.name);
    patch.id = PositionOf(sector);
    patch.dataPosition = sector.dataPosition;
  }
}

// Finds where each file's bytes lie in the image, as d88cut reads them. A
// run that stops before a file's end is refused.
int PlaceFiles(const Recipe& recipe, int64_t imageSize) {
  PatchCount = 0;
  int status = kExitPut;
  WalkRecipe(Source, recipe, RunBytes, RunSectors, [&](const StretchFile& file) {
    if (Source.ReadErrors() > 0) {
      status = ImageUnreadable();
    } else if (file.fromImage < file.stretch->fileLength) {
      ReportShortRun(file, imageSize);
      status = Source.ReadErrors() > 0 ? ImageUnreadable() : kExitRefused;
    } else {
      AddPatches(file);
    }
    return status == kExitPut;
  });
  return status;
}

// Two stretch sectors may lie on the same bytes of the image, as when two
// tracks point at the same data; the files must then agree on them.
bool PatchesAgree() {
  std::sort(Patches, Patches + PatchCount,
            [](const Patch& a, const Patch& b) { return a.position < b.position; });
  for (int32_t i = 0; i < PatchCount; ++i) {
    const Patch& a = Patches[i];
    for (int32_t j = i + 1; j < PatchCount && Patches[j].position < a.position + a.length; ++j) {
      const Patch& b = Patches[j];
      const int64_t overlap = std::min(a.position + a.length, b.position + b.length) - b.position;
      if (std::memcmp(a.bytes + (b.position - a.position), b.bytes, static_cast<size_t>(overlap)) ==
          0) {
        continue;
      }
      char what[96];
      std::snprintf(what, sizeof what, "lies on the same bytes of the image as %s's, which differ",
                    a.name);
      ReportSector(b.name, b.id, what);
      return false;
    }
  }
  return true;
}

// The bytes that the files change (a file's byte differs from the
// image's), as disjoint spans in file order, each with a patch it is from.
struct ChangedSpan {
  int64_t from, to;
  int32_t patch;
};
ChangedSpan Changes[kMostStretches * kLongestStretch];
int32_t ChangeCount = 0;

void FindChanges() {
  ChangeCount = 0;
  for (int32_t i = 0; i < PatchCount; ++i) {
    const Patch& patch = Patches[i];
    for (int32_t k = 0; k < patch.length;) {
      if (patch.bytes[k] == patch.was[k]) {
        ++k;
        continue;
      }
      int32_t end = k + 1;
      while (end < patch.length && patch.bytes[end] != patch.was[end]) {
        ++end;
      }
      Changes[ChangeCount++] = {patch.position + k, patch.position + end, i};
      k = end;
    }
  }
  // Patches are in file order and agree where they overlap: merged, the
  // spans are disjoint.
  std::sort(Changes, Changes + ChangeCount,
            [](const ChangedSpan& a, const ChangedSpan& b) { return a.from < b.from; });
  int32_t merged = 0;
  for (int32_t i = 0; i < ChangeCount; ++i) {
    if (merged > 0 && Changes[i].from <= Changes[merged - 1].to) {
      Changes[merged - 1].to = std::max(Changes[merged - 1].to, Changes[i].to);
    } else {
      Changes[merged++] = Changes[i];
    }
  }
  ChangeCount = merged;
}

// The patch of a changed byte in [from, to), or null when none is.
const Patch* ChangeWithin(int64_t from, int64_t to) {
  const ChangedSpan* span =
      std::upper_bound(Changes, Changes + ChangeCount, from,
                       [](int64_t at, const ChangedSpan& change) { return at < change.to; });
  return span != Changes + ChangeCount && span->from < to ? &Patches[span->patch] : nullptr;
}

bool IsStretchData(int64_t dataPosition) {
  for (int32_t i = 0; i < PatchCount; ++i) {
    if (Patches[i].dataPosition == dataPosition) {
      return true;
    }
  }
  return false;
}

SectorHeader TrackHeaders[kMostSectorsOnATrack];

// "track 10's" on the known disk, "disk 1 track 10's" on another.
void TrackName(int32_t disk, int32_t knownDisk, int32_t track, char* text, size_t textSize) {
  if (disk == knownDisk) {
    std::snprintf(text, textSize, "track %d", static_cast<int>(track));
  } else {
    std::snprintf(text, textSize, "disk %d track %d", static_cast<int>(disk),
                  static_cast<int>(track));
  }
}

// A changed byte on a track's headers, or on the data of a sector that is
// not a stretch's, on any disk of the file, would change what the image
// holds outside the stretches: refused, naming both.
bool ChangesOnlyStretchData(int32_t knownDisk) {
  FindChanges();
  if (ChangeCount == 0) {
    return true;
  }
  for (int32_t disk = 0; disk < Source.DiskCount(); ++disk) {
    const int64_t diskStart = Source.DiskOffset(disk);
    if (const Patch* patch = ChangeWithin(diskStart, diskStart + kDiskHeaderSize)) {
      char what[64];
      std::snprintf(what, sizeof what, "lies on the bytes of disk %d's header",
                    static_cast<int>(disk));
      ReportSector(patch->name, patch->id, what);
      return false;
    }
    Source.SelectDisk(disk);
    for (int32_t track = 0; track < kTrackCount; ++track) {
      const uint32_t offset = Source.TrackOffset(track);
      bool seen = offset == 0 || offset > Source.DiskSize();
      for (int32_t earlier = 0; earlier < track && !seen; ++earlier) {
        seen = Source.TrackOffset(earlier) == offset;
      }
      if (seen) {
        continue; // absent, unusable, or walked already
      }
      // The headers that a sector search reads: up to and with the first
      // of a sector count of 0.
      const int32_t read = Source.ReadTrackHeaders(track, TrackHeaders, kMostSectorsOnATrack);
      int64_t position = diskStart + offset;
      for (int32_t i = 0; i < read; ++i) {
        const SectorHeader& header = TrackHeaders[i];
        const int64_t data = position + kSectorHeaderSize;
        const int64_t end = data + ReadLe16(header.dataSize);
        // Most headers have no changed byte near them: the cheap look first.
        const bool counted = ReadLe16(header.sectorCount) != 0;
        const Patch* onHeader = ChangeWithin(position, data);
        const Patch* onData = counted && onHeader == nullptr ? ChangeWithin(data, end) : nullptr;
        if (onData != nullptr && IsStretchData(data)) {
          onData = nullptr;
        }
        if (onHeader != nullptr || onData != nullptr) {
          char where[32], what[96];
          TrackName(disk, knownDisk, track, where, sizeof where);
          if (onHeader != nullptr) {
            std::snprintf(what, sizeof what, "lies on the bytes of %s's sector headers", where);
          } else {
            std::snprintf(what, sizeof what, "lies on the bytes of sector C%d H%d R%d N%d (%s)",
                          header.c, header.h, header.r, header.n, where);
          }
          const Patch& patch = onHeader != nullptr ? *onHeader : *onData;
          ReportSector(patch.name, patch.id, what);
          return false;
        }
        if (!counted) {
          break;
        }
        position = end;
      }
      if (Source.ReadErrors() > 0) {
        return false;
      }
    }
  }
  return true;
}

// Every byte of the image, but where a patch puts the files' bytes.
void ApplyPatches(uint8_t* chunk, int64_t at, int32_t length) {
  for (int32_t i = 0; i < PatchCount; ++i) {
    const Patch& patch = Patches[i];
    const int64_t from = std::max(patch.position, at);
    const int64_t to = std::min(patch.position + patch.length, at + length);
    if (from < to) {
      std::memcpy(chunk + (from - at), patch.bytes + (from - patch.position),
                  static_cast<size_t>(to - from));
    }
  }
}

// Reads the stretches back from the written copy as d88cut would: the same
// disk must be the known one, and every file must come out as it went in.
// When it does not, `why` tells what is wrong: which file does not come
// out as it went in, or why the copy could not be read at all.
bool ReadsBackAsTheFiles(const char* copyPath, const KnownDisk& known, const Recipe& recipe,
                         char* why, size_t whySize) {
  errno = 0;
  if (!Copy.Open(copyPath)) {
    const int error = Copy.ReadErrors() > 0 ? Copy.LastReadError() : errno;
    std::snprintf(why, whySize, "the copy could not be read back: %s",
                  error != 0 ? std::strerror(error) : "read error");
    return false;
  }
  char name[32];
  std::snprintf(name, sizeof name, "the known disk");
  const KnownDisk again = FindKnownDisk(Copy, FirstSector);
  bool same = !again.readFailed && again.index == known.index && again.kind == known.kind;
  if (same) {
    WalkRecipe(Copy, recipe, RunBytes, RunSectors, [&](const StretchFile& file) {
      const int32_t length = file.stretch->fileLength;
      same = file.fromImage == length &&
             std::memcmp(file.bytes, FileBytes[file.stretchIndex] + file.start,
                         static_cast<size_t>(length)) == 0;
      if (!same) {
        std::snprintf(name, sizeof name, "%s", file.name);
      }
      return same;
    });
  }
  if (Copy.ReadErrors() > 0) {
    const int error = Copy.LastReadError();
    std::snprintf(why, whySize, "the copy could not be read back: %s",
                  error != 0 ? std::strerror(error) : "read error");
    same = false;
  } else if (!same) {
    std::snprintf(why, whySize, "read back, the copy does not give %s as it is", name);
  }
  // Closed, so that the file can take its name on every system.
  Copy.Open(nullptr);
  return same;
}

// Writes NEW: the image copied through a fixed buffer with the files'
// bytes in place, read back, then moved over NEW.
int WriteCopy(const char* imagePath, const char* newPath, const KnownDisk& known,
              const Recipe& recipe) {
  OutputFile copy;
  if (!copy.Create(newPath)) {
    ReportProblem("d88put: %s: not written: %s\n", newPath, copy.Reason());
    return kExitRefused;
  }
  std::FILE* in = std::fopen(imagePath, "rb");
  if (in == nullptr) {
    return ImageUnreadable();
  }
  static uint8_t chunk[65536];
  int64_t at = 0;
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
    ApplyPatches(chunk, at, static_cast<int32_t>(got));
    if (!copy.Write(chunk, got)) {
      std::fclose(in);
      ReportProblem("d88put: %s: not written: %s\n", newPath, copy.Reason());
      return kExitRefused;
    }
    at += static_cast<int64_t>(got);
  }
  const bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  if (readFailed) {
    return ImageUnreadable();
  }
  if (!copy.Close()) {
    ReportProblem("d88put: %s: not written: %s\n", newPath, copy.Reason());
    return kExitRefused;
  }
  char why[160];
  if (!ReadsBackAsTheFiles(copy.TemporaryName(), known, recipe, why, sizeof why)) {
    ReportProblem("d88put: %s: not written: %s\n", newPath, why);
    return kExitRefused;
  }
  if (!copy.Commit(Source.Identity())) {
    ReportProblem("d88put: %s: not written: %s\n", newPath, copy.Reason());
    return kExitRefused;
  }
  return kExitPut;
}

// NEW is written where nothing is, or over a regular file that is neither
// the image nor one of the files put back. What can't be told is refused:
// a guess could replace the user's own dump.
bool NewMayBeWritten(const char* newPath) {
  int error = 0;
  const FileIdentity target = IdentityOfName(newPath, error);
  if (!target.known && (error == ENOENT || error == ENOTDIR)) {
    return true; // nothing there; creating the copy tells why it can't be
  }
  bool allKnown = Source.Identity().known;
  for (int32_t i = 0; i < FilesReadCount; ++i) {
    allKnown = allKnown && FilesRead[i].known;
  }
  if (!target.known || !allKnown) {
    ReportProblem("d88put: %s: can't tell whether it is the image: %s\n", newPath,
                  std::strerror(error != 0 ? error : EIO));
    return false;
  }
  if (!target.regular) {
    ReportProblem("d88put: %s: not a regular file; d88put writes a new copy only over a regular "
                  "file\n",
                  newPath);
    return false;
  }
  if (SameFile(target, Source.Identity())) {
    ReportProblem("d88put: %s is the image itself, which is never changed\n", newPath);
    return false;
  }
  for (int32_t i = 0; i < FilesReadCount; ++i) {
    if (SameFile(target, FilesRead[i])) {
      ReportProblem("d88put: %s is one of the files being put back\n", newPath);
      return false;
    }
  }
  return true;
}

int Put(const char* imagePath, const char* newPath) {
  if (!Source.Open(imagePath)) {
    return ImageUnreadable();
  }
  const KnownDisk known = FindKnownDisk(Source, FirstSector);
  if (known.readFailed) {
    return ImageUnreadable();
  }
  if (known.kind == DiskKind::Unknown) {
    ReportProblem("d88put: %s holds no program disk or user disk: nothing to put back\n",
                  imagePath);
    return kExitRefused;
  }
  PrintShiftJis(RecognitionMessage(known.kind));
  const Recipe recipe = RecipeOf(known.kind);

  FilesReadCount = 0;
  bool loaded = true;
  VisitFileNames(recipe, [&](int32_t i, const Stretch& stretch, int32_t j, const char* name) {
    loaded = loaded && LoadFile(name, FileBytes[i] + j * stretch.fileLength, stretch.fileLength);
  });
  if (!loaded) {
    return kExitRefused;
  }
  std::error_code error;
  const auto size = fs::file_size(fs::u8path(imagePath), error);
  const int64_t imageSize = error ? 0 : static_cast<int64_t>(size);
  const int status = PlaceFiles(recipe, imageSize);
  if (status != kExitPut) {
    return status;
  }
  if (!PatchesAgree()) {
    return kExitRefused;
  }
  if (!ChangesOnlyStretchData(known.index)) {
    return Source.ReadErrors() > 0 ? ImageUnreadable() : kExitRefused;
  }
  if (!NewMayBeWritten(newPath)) {
    return kExitRefused;
  }

  VisitFileNames(recipe, [](int32_t, const Stretch&, int32_t, const char* name) {
    Print("putting ... %s\n", name);
  });
  return WriteCopy(imagePath, newPath, known, recipe);
}

int PutCommand(int argc, char** argv, bool) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s [d88file] [newfile]\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "d88put");
    return kExitUnreadable;
  }
  // NEW is the job: a reader of standard output that has gone away, or the
  // file-size limit, must not end the run half-way; an interrupt leaves no
  // temporary copy behind.
  KeepWritingThroughSignals();
  const int status = Put(argv[1], argv[2]);
  Source.Open(nullptr);
  if (!FinishStandardOutput() && status == kExitPut) {
    return kExitRefused;
  }
  return status;
}

} // namespace

int RunD88Put(int argc, char** argv) {
  return RunWithWindowPause(PutCommand, argc, argv);
}
