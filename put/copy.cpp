// d88put's copy: the image copied with the files' bytes in place, synced,
// read back as d88cut reads it, then moved to NEW's name.
#include "copy.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "exit_status.h"
#include "new_file.h"
#include "open_image.h"
#include "temporary_file.h"

namespace d88 {

namespace {

// Every byte of the image, but where a patch puts the files' bytes.
void ApplyPatches(const PutPlan& plan, uint8_t* chunk, int64_t at, int32_t length) {
  for (const Patch& patch : plan.patches) {
    const int64_t from = std::max(patch.position, at);
    const int64_t to = std::min(patch.position + patch.length, at + length);
    if (from < to) {
      std::memcpy(chunk + (from - at), patch.bytes + (from - patch.position),
                  static_cast<size_t>(to - from));
    }
  }
}

void CopyUnreadable(int error, char* why, size_t whySize) {
  std::snprintf(why, whySize, "the copy could not be read back: %s", ReadFailureText(error));
}

// Reads the stretches back from the written copy as d88cut would: the same
// disk must be the known one, and every file must come out as it went in.
// When it does not, `why` tells what is wrong: which file does not come
// out as it went in, or why the copy could not be read at all.
bool ReadsBackAsTheFiles(const char* copyPath, PutPlan& plan, char* why, size_t whySize) {
  D88Image copy;
  errno = 0;
  if (!copy.Open(copyPath)) {
    CopyUnreadable(copy.ReadErrors() > 0 ? copy.LastReadError() : errno, why, whySize);
    return false;
  }
  char name[32];
  std::snprintf(name, sizeof name, "the known disk");
  const KnownDisk again = FindKnownDisk(copy, plan.runBytes.data());
  bool same = !again.readFailed && again.index == plan.known.index && again.kind == plan.known.kind;
  if (same) {
    WalkRecipe(copy, again.disk, plan.recipe, plan.runBytes.data(), plan.runSectors.data(),
               [&](const StretchFile& file) {
                 const int32_t length = file.stretch->fileLength;
                 same = file.fromImage == length &&
                        std::memcmp(file.bytes, plan.FileBytes(file.stretchIndex) + file.start,
                                    static_cast<size_t>(length)) == 0;
                 if (!same) {
                   std::snprintf(name, sizeof name, "%s", file.name);
                 }
                 return same;
               });
  }
  if (copy.ReadErrors() > 0) {
    CopyUnreadable(copy.LastReadError(), why, whySize);
    same = false;
  } else if (!same) {
    std::snprintf(why, whySize, "read back, the copy does not give %s as it is", name);
  }
  // Closed, so that the file can take its name on every system.
  copy.Close();
  return same;
}

} // namespace

int WriteCopy(D88Image& source, PutPlan& plan, Console& console) {
  TemporaryFile copy;
  if (!copy.Create(plan.newPath)) {
    ReportNotWritten(console, "d88put", plan.newPath, copy.Reason());
    return kExitIncomplete;
  }
  // Every check that can refuse is behind: the plan's, and NEW's folder
  // taking the temporary file. What can still fail is the writing itself.
  VisitFileNames(plan.recipe, [&](int32_t, const Stretch&, int32_t, const char* name) {
    console.Print("putting ... %s\n", name);
  });
  const CopyEnd copied = CopyImage(source, copy, [&](uint8_t* chunk, int64_t at, int32_t length) {
    ApplyPatches(plan, chunk, at, length);
  });
  if (copied == CopyEnd::WriteFailed) {
    ReportNotWritten(console, "d88put", plan.newPath, copy.Reason());
    return kExitIncomplete;
  }
  if (copied == CopyEnd::ReadFailed) {
    return ImageUnreadable(source, plan, console);
  }
  // On the disk before it is read back: what is read back is what stays.
  if (!copy.Sync() || !copy.Close()) {
    ReportNotWritten(console, "d88put", plan.newPath, copy.Reason());
    return kExitIncomplete;
  }
  char why[160];
  if (!ReadsBackAsTheFiles(copy.TemporaryName(), plan, why, sizeof why)) {
    ReportNotWritten(console, "d88put", plan.newPath, why);
    return kExitIncomplete;
  }
  if (!copy.CommitAsNew()) {
    ReportNotWritten(console, "d88put", plan.newPath, copy.Reason());
    return kExitIncomplete;
  }
  return kExitSuccess;
}

} // namespace d88
