// d88put's plan: the files read from the folder, placed where d88cut cut
// them, and every check made before anything is written.
#include "plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "exit_status.h"
#include "new_file.h"
#include "open_image.h"

namespace d88 {

PutPlan::PutPlan(const char* image, const char* copy)
    : imagePath(image), newPath(copy), fileBytes(kMostStretches * kLongestStretch),
      imageBytes(kMostStretches * kLongestStretch), runBytes(kLongestStretch),
      runSectors(kMostRunSectors) {
  patches.reserve(kMostStretches * kMostRunSectors);
}

const ImageOpening kPutOpening = {"d88put", kOpenFailedMessage};

int ImageUnreadable(const D88Image& source, const PutPlan& plan, Console& console) {
  ReportUnreadableImage(console, kPutOpening, plan.imagePath, false, source.LastReadError());
  return kExitUsageOrUnreadable;
}

namespace {

// A found sector's track and ID.
RunPosition PositionOf(const Sector& sector) {
  return {sector.track, sector.header.c, sector.header.h, sector.header.r, sector.header.n};
}

// Reads file `name` of the current folder, which must be a regular file of
// exactly `length` bytes, into `dest`.
bool LoadFile(const char* name, uint8_t* dest, int32_t length, PutPlan& plan, Console& console) {
  int error = 0;
  const FileIdentity target = IdentityOfTarget(name, error);
  if (error == ENOENT) {
    console.Report("d88put: %s: missing from this folder\n", name);
    return false;
  }
  if (!target.known) {
    // A link that leads nowhere it can reach, a loop of links, a folder
    // that can't be searched: the system says which.
    console.Report("d88put: %s: can't be read: %s\n", name,
                   std::strerror(error != 0 ? error : EIO));
    return false;
  }
  if (!target.regular) {
    console.Report("d88put: %s: not a regular file\n", name);
    return false;
  }
  if (target.size != length) {
    console.Report("d88put: %s: %lld bytes, not %d\n", name, static_cast<long long>(target.size),
                   static_cast<int>(length));
    return false;
  }
  errno = 0;
  std::FILE* in = std::fopen(name, "rb");
  const bool read = in != nullptr && std::fread(dest, 1, static_cast<size_t>(length), in) ==
                                         static_cast<size_t>(length);
  const int reason = errno;
  if (in != nullptr) {
    plan.filesRead.push_back(IdentityOfStream(in));
    std::fclose(in);
  }
  if (!read) {
    console.Report("d88put: %s: can't be read: %s\n", name,
                   reason != 0 ? std::strerror(reason) : "read error");
  }
  return read;
}

void ReportSector(Console& console, const char* name, const RunPosition& at, const char* what) {
  console.Report("d88put: %s: sector C%d H%d R%d N%d (track %d) %s\n", name, static_cast<int>(at.c),
                 static_cast<int>(at.h), static_cast<int>(at.r), static_cast<int>(at.n),
                 static_cast<int>(at.track), what);
}

// A file whose run stopped before its end: names the sector where it
// stopped and why.
void ReportShortRun(D88Image& source, const StretchFile& file, PutPlan& plan, Console& console) {
  std::vector<uint8_t> scratch(kLongestStretch);
  const RunStop stop =
      WhyRunStopped(source, plan.known.disk, file, plan.opened.imageSize, scratch.data());
  char what[64];
  switch (stop.cause) {
  case RunStopCause::NotFound:
    std::snprintf(what, sizeof what, "is not in the image");
    break;
  case RunStopCause::ShortData:
    std::snprintf(what, sizeof what, "holds %d bytes, not %d", static_cast<int>(stop.dataSize),
                  static_cast<int>(stop.wanted));
    break;
  case RunStopCause::Beyond2GiB:
    std::snprintf(what, sizeof what, "lies beyond the 2 GiB that the programs read");
    break;
  case RunStopCause::PastEndOfFile:
    std::snprintf(what, sizeof what, "runs past the end of the image");
    break;
  }
  ReportSector(console, file.name, stop.at, what);
}

// Records where each byte of a file goes: the data of the sectors that
// d88cut cut it from, as d88cut reads them.
void AddPatches(const StretchFile& file, PutPlan& plan) {
  std::memcpy(plan.ImageBytes(file.stretchIndex) + file.start, file.bytes,
              static_cast<size_t>(file.stretch->fileLength));
  ForEachFileSector(file, [&](const FileSector& piece) {
    const int32_t from = file.start + piece.fileFrom; // in the run
    Patch patch;
    patch.position = piece.sector->dataPosition + piece.dataOffset;
    patch.length = piece.fileTo - piece.fileFrom;
    patch.bytes = plan.FileBytes(file.stretchIndex) + from;
    patch.was = plan.ImageBytes(file.stretchIndex) + from;
    std::snprintf(patch.name, sizeof patch.name, "%s", file.name);
    patch.id = PositionOf(*piece.sector);
    patch.dataPosition = piece.sector->dataPosition;
    plan.patches.push_back(patch);
  });
}

// Finds where each file's bytes lie in the image, as d88cut reads them. A
// run that stops before a file's end is refused.
int PlaceFiles(D88Image& source, PutPlan& plan, Console& console) {
  plan.patches.clear();
  int status = kExitSuccess;
  WalkRecipe(source, plan.known.disk, plan.recipe, plan.runBytes.data(), plan.runSectors.data(),
             [&](const StretchFile& file) {
               if (source.ReadErrors() > 0) {
                 status = ImageUnreadable(source, plan, console);
               } else if (file.fromImage < file.stretch->fileLength) {
                 ReportShortRun(source, file, plan, console);
                 status = source.ReadErrors() > 0 ? ImageUnreadable(source, plan, console)
                                                  : kExitIncomplete;
               } else {
                 AddPatches(file, plan);
               }
               return status == kExitSuccess;
             });
  return status;
}

// Two stretch sectors may lie on the same bytes of the image, as when two
// tracks point at the same data; the files must then agree on them.
bool PatchesAgree(PutPlan& plan, Console& console) {
  std::vector<Patch>& patches = plan.patches;
  std::sort(patches.begin(), patches.end(),
            [](const Patch& a, const Patch& b) { return a.position < b.position; });
  for (size_t i = 0; i < patches.size(); ++i) {
    const Patch& a = patches[i];
    for (size_t j = i + 1; j < patches.size() && patches[j].position < a.position + a.length; ++j) {
      const Patch& b = patches[j];
      const int64_t overlap = std::min(a.position + a.length, b.position + b.length) - b.position;
      if (std::memcmp(a.bytes + (b.position - a.position), b.bytes, static_cast<size_t>(overlap)) ==
          0) {
        continue;
      }
      char what[96];
      std::snprintf(what, sizeof what, "lies on the same bytes of the image as %s's, which differ",
                    a.name);
      ReportSector(console, b.name, b.id, what);
      return false;
    }
  }
  return true;
}

// The changed bytes as disjoint spans in file order.
void FindChanges(PutPlan& plan) {
  std::vector<ChangedSpan>& changes = plan.changes;
  changes.clear();
  for (size_t i = 0; i < plan.patches.size(); ++i) {
    const Patch& patch = plan.patches[i];
    for (int32_t k = 0; k < patch.length;) {
      if (patch.bytes[k] == patch.was[k]) {
        ++k;
        continue;
      }
      int32_t end = k + 1;
      while (end < patch.length && patch.bytes[end] != patch.was[end]) {
        ++end;
      }
      changes.push_back({patch.position + k, patch.position + end, static_cast<int32_t>(i)});
      k = end;
    }
  }
  // Patches are in file order and agree where they overlap: merged, the
  // spans are disjoint.
  std::sort(changes.begin(), changes.end(),
            [](const ChangedSpan& a, const ChangedSpan& b) { return a.from < b.from; });
  size_t merged = 0;
  for (size_t i = 0; i < changes.size(); ++i) {
    if (merged > 0 && changes[i].from <= changes[merged - 1].to) {
      changes[merged - 1].to = std::max(changes[merged - 1].to, changes[i].to);
    } else {
      changes[merged++] = changes[i];
    }
  }
  changes.resize(merged);
}

// The patch of a changed byte in [from, to), or null when none is.
const Patch* ChangeWithin(const PutPlan& plan, int64_t from, int64_t to) {
  const auto span =
      std::upper_bound(plan.changes.begin(), plan.changes.end(), from,
                       [](int64_t at, const ChangedSpan& change) { return at < change.to; });
  return span != plan.changes.end() && span->from < to ? &plan.patches[span->patch] : nullptr;
}

bool IsStretchData(const PutPlan& plan, int64_t dataPosition) {
  for (const Patch& patch : plan.patches) {
    if (patch.dataPosition == dataPosition) {
      return true;
    }
  }
  return false;
}

// "track 10's" on the known disk, "disk 1 track 10's" on another.
void TrackName(int32_t disk, int32_t knownDisk, int32_t track, char* text, size_t textSize) {
  if (disk == knownDisk) {
    std::snprintf(text, textSize, "track %d", static_cast<int>(track));
  } else {
    std::snprintf(text, textSize, "disk %d track %d", static_cast<int>(disk),
                  static_cast<int>(track));
  }
}

// Whether `track` is present and no earlier track of the disk starts where
// it does: each place of the image is looked at once.
bool FirstAtItsPlace(const Disk& disk, int32_t track) {
  return PlaceOf(disk, track) == TrackPlace::InImage && EarlierTrackAtThePlace(disk, track) < 0;
}

// The first changed byte on the sector headers that the search reads along
// `track` (the one with a count of 0 that ends it too), or on the data of a
// sector that is not a stretch's; what it lies on goes to `what`.
const Patch* ChangeOutsideStretches(const PutPlan& plan, const Disk& disk, const Track& track,
                                    char* what, size_t whatSize) {
  char where[32];
  TrackName(disk.index, plan.known.index, track.index, where, sizeof where);
  const Patch* patch = nullptr;
  for (const Sector& sector : track.sectors) {
    const int64_t data = sector.dataPosition;
    // Most headers have no changed byte near them: the cheap look first.
    if ((patch = ChangeWithin(plan, data - kSectorHeaderSize, data)) != nullptr) {
      break;
    }
    patch = ChangeWithin(plan, data, data + sector.DataSize());
    if (patch != nullptr && !IsStretchData(plan, data)) {
      const SectorHeader& h = sector.header;
      std::snprintf(what, whatSize, "lies on the bytes of sector C%d H%d R%d N%d (%s)", h.c, h.h,
                    h.r, h.n, where);
      return patch;
    }
    patch = nullptr;
  }
  if (patch == nullptr && track.end == WalkEnd::CountZero) {
    patch = ChangeWithin(plan, track.endPosition, track.endPosition + kSectorHeaderSize);
  }
  std::snprintf(what, whatSize, "lies on the bytes of %s's sector headers", where);
  return patch;
}

// A changed byte on a disk's header, on a track's headers, or on the data
// of a sector that is not a stretch's, on any disk of the file, would
// change what the image holds outside the stretches: refused, naming both.
bool ChangesOnlyStretchData(D88Image& source, PutPlan& plan, Console& console) {
  FindChanges(plan);
  for (int32_t index = 0; index < source.DiskCount() && !plan.changes.empty(); ++index) {
    char what[96];
    const int64_t start = source.DiskOffset(index);
    const Patch* patch = ChangeWithin(plan, start, start + kDiskHeaderSize);
    std::snprintf(what, sizeof what, "lies on the bytes of disk %d's header", index);
    // A disk that can't be read has no track to look at: that must never
    // pass for one with nothing on it.
    Disk disk;
    if (patch == nullptr && !source.ReadDisk(index, disk)) {
      return false;
    }
    for (int32_t track = 0; track < kTrackCount && patch == nullptr; ++track) {
      if (FirstAtItsPlace(disk, track)) {
        source.ReadTrack(disk, track, plan.track);
        patch = ChangeOutsideStretches(plan, disk, plan.track, what, sizeof what);
        if (patch == nullptr && source.ReadErrors() > 0) {
          return false;
        }
      }
    }
    if (patch != nullptr) {
      ReportSector(console, patch->name, patch->id, what);
      return false;
    }
  }
  return true;
}

// NEW is a new file. A name of a file put back is told as such.
bool NewMayBeWritten(const PutPlan& plan, Console& console) {
  return NameIsFree("d88put", plan.newPath, plan.opened.identity, console, plan.filesRead,
                    "one of the files being put back");
}

} // namespace

int PlanPut(D88Image& source, PutPlan& plan, Console& console) {
  plan.known = FindKnownDisk(source, plan.runBytes.data());
  if (plan.known.readFailed) {
    return ImageUnreadable(source, plan, console);
  }
  std::string notAnImage;
  if (plan.known.kind == DiskKind::Unknown && !IsDiskImage(source, plan.opened, notAnImage)) {
    ReportNotAnImage(console, kPutOpening, plan.imagePath, source, plan.opened, notAnImage,
                     "nothing is written");
    return kExitUsageOrUnreadable;
  }
  if (plan.known.kind == DiskKind::Unknown) {
    console.Report("d88put: %s holds no program disk or user disk: nothing to put back\n",
                   ShownName(plan.imagePath).c_str());
    return kExitIncomplete;
  }
  console.PrintShiftJis(RecognitionMessage(plan.known.kind));
  plan.recipe = RecipeOf(plan.known.kind);

  bool loaded = true;
  VisitFileNames(plan.recipe, [&](int32_t i, const Stretch& stretch, int32_t j, const char* name) {
    loaded = loaded && LoadFile(name, plan.FileBytes(i) + j * stretch.fileLength,
                                stretch.fileLength, plan, console);
  });
  if (!loaded) {
    return kExitIncomplete;
  }
  const int status = PlaceFiles(source, plan, console);
  if (status != kExitSuccess) {
    return status;
  }
  if (!PatchesAgree(plan, console)) {
    return kExitIncomplete;
  }
  if (!ChangesOnlyStretchData(source, plan, console)) {
    return source.ReadErrors() > 0 ? ImageUnreadable(source, plan, console) : kExitIncomplete;
  }
  if (!NewMayBeWritten(plan, console)) {
    return kExitIncomplete;
  }
  // Whatever read failed, wherever: no plan stands on it.
  return source.ReadErrors() > 0 ? ImageUnreadable(source, plan, console) : kExitSuccess;
}

} // namespace d88
