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

D88Image Source; // the image, never written
D88Image Copy;   // the copy, read back before it takes NEW's name

uint8_t FirstSector[kFirstSectorProbe];

// The files of each stretch of the recipe, one after the other, as the
// first bytes of the stretch's run; and a run read back to compare.
uint8_t FileBytes[kMostStretches][kLongestStretch];
uint8_t RunBytes[kLongestStretch];
RunSector RunSectors[kMostRunSectors];

// The bytes of the files that go to one sector's data in the image.
struct Patch {
  int64_t position; // in the image file
  int32_t length;
  const uint8_t* bytes;
  // For a message: whose bytes, the sector's place in the stretch's run,
  // and its track and ID.
  int32_t stretch;
  int32_t sector;
  RunPosition id;
};
Patch Patches[kMostStretches * kMostRunSectors];
int32_t PatchCount = 0;

// The files read from the folder, which NEW must not be.
constexpr int32_t kMostFiles = 16;
FileIdentity FilesRead[kMostFiles];
int32_t FilesReadCount = 0;

// The run's bytes that the files cover: for the user disk all but the last
// 4 sectors, which go to no file and are left as they are.
int32_t Covered(const Stretch& stretch) {
  return stretch.fileCount * stretch.fileLength;
}

int32_t SectorLength(const Stretch& stretch) {
  return 128 << stretch.n;
}

// The name of the file that holds byte `at` of a stretch's run.
void NameHolding(const Stretch& stretch, int32_t at, char* name, size_t nameSize) {
  FileName(stretch, std::min(at / stretch.fileLength, stretch.fileCount - 1), name, nameSize);
}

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
    if (FilesReadCount < kMostFiles) {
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

// Finds where each sector of a stretch's run lies in the image, as d88cut
// reads them, and records the files' bytes for it. A run that stops early
// is refused, naming the sector where it stopped and why.
int PlaceStretch(int32_t index, const Stretch& stretch) {
  const int32_t covered = Covered(stretch);
  const int32_t step = SectorLength(stretch);
  const int32_t got = Source.ReadSectors(stretch.track, stretch.c, stretch.h, stretch.r, stretch.n,
                                         RunBytes, covered, RunSectors);
  if (Source.ReadErrors() > 0) {
    return ImageUnreadable();
  }
  if (got < covered) {
    const int32_t stopped = got / step;
    RunPosition at = {stretch.track, stretch.c, stretch.h, stretch.r, stretch.n};
    if (stopped > 0) {
      at = Source.NextInRun(PositionOf(RunSectors[stopped - 1]));
    }
    const int32_t wanted = std::min(step, covered - stopped * step);
    RunSector found;
    found.track = -1;
    Source.ReadSector(at.track, at.c, at.h, at.r, at.n, RunBytes, wanted, &found);
    if (Source.ReadErrors() > 0) {
      return ImageUnreadable();
    }
    char name[16];
    NameHolding(stretch, stopped * step, name, sizeof name);
    char what[64];
    if (found.track < 0) {
      std::snprintf(what, sizeof what, "is not in the image");
    } else if (ReadLe16(found.header.dataSize) < wanted) {
      std::snprintf(what, sizeof what, "holds %d bytes, not %d",
                    static_cast<int>(ReadLe16(found.header.dataSize)), static_cast<int>(wanted));
    } else {
      std::snprintf(what, sizeof what, "runs past the end of the image");
    }
    ReportSector(name, at, what);
    return kExitRefused;
  }
  for (int32_t k = 0; k * step < covered; ++k) {
    const int32_t length = std::min(step, covered - k * step);
    Patches[PatchCount++] = {
        RunSectors[k].dataPosition, length, FileBytes[index] + k * step, index, k,
        PositionOf(RunSectors[k])};
  }
  return kExitPut;
}

// Two stretch sectors may lie on the same bytes of the image, as when two
// tracks point at the same data; the files must then agree on them.
bool PatchesAgree(const Recipe& recipe) {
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
      const Stretch& first = recipe.stretches[a.stretch];
      const Stretch& second = recipe.stretches[b.stretch];
      char firstName[16], secondName[16], what[96];
      NameHolding(first, a.sector * SectorLength(first), firstName, sizeof firstName);
      NameHolding(second, b.sector * SectorLength(second), secondName, sizeof secondName);
      std::snprintf(what, sizeof what, "lies on the same bytes of the image as %s's, which differ",
                    firstName);
      ReportSector(secondName, b.id, what);
      return false;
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
  for (int32_t i = 0; i < recipe.count && same; ++i) {
    const Stretch& stretch = recipe.stretches[i];
    const int32_t covered = Covered(stretch);
    const int32_t got = Copy.ReadSectors(stretch.track, stretch.c, stretch.h, stretch.r, stretch.n,
                                         RunBytes, covered);
    for (int32_t j = 0; j < stretch.fileCount && same; ++j) {
      const int32_t start = j * stretch.fileLength;
      same = got >= start + stretch.fileLength &&
             std::memcmp(RunBytes + start, FileBytes[i] + start,
                         static_cast<size_t>(stretch.fileLength)) == 0;
      if (!same) {
        FileName(stretch, j, name, sizeof name);
      }
    }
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
  if (!target.known || !Source.Identity().known) {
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
    if (!FilesRead[i].known || SameFile(target, FilesRead[i])) {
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
  for (int32_t i = 0; i < recipe.count; ++i) {
    const Stretch& stretch = recipe.stretches[i];
    for (int32_t j = 0; j < stretch.fileCount; ++j) {
      char name[16];
      FileName(stretch, j, name, sizeof name);
      if (!LoadFile(name, FileBytes[i] + j * stretch.fileLength, stretch.fileLength)) {
        return kExitRefused;
      }
    }
  }
  PatchCount = 0;
  for (int32_t i = 0; i < recipe.count; ++i) {
    const int status = PlaceStretch(i, recipe.stretches[i]);
    if (status != kExitPut) {
      return status;
    }
  }
  if (!PatchesAgree(recipe)) {
    return kExitRefused;
  }
  if (!NewMayBeWritten(newPath)) {
    return kExitRefused;
  }

  for (int32_t i = 0; i < recipe.count; ++i) {
    const Stretch& stretch = recipe.stretches[i];
    for (int32_t j = 0; j < stretch.fileCount; ++j) {
      char name[16];
      FileName(stretch, j, name, sizeof name);
      Print("putting ... %s\n", name);
    }
  }
  return WriteCopy(imagePath, newPath, known, recipe);
}

} // namespace

int RunD88Put(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s [d88file] [newfile]\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "d88put");
    return kExitUnreadable;
  }
  // NEW is the job: a reader of standard output that has gone away, or the
  // file-size limit, must not end the run half-way; an interrupt leaves no
  // temporary copy behind.
  IgnoreBrokenPipe();
  IgnoreFileSizeLimit();
  RemoveTemporaryFilesOnInterrupt();
  const int status = Put(argv[1], argv[2]);
  Source.Open(nullptr);
  if (!FinishStandardOutput() && status == kExitPut) {
    return kExitRefused;
  }
  return status;
}
