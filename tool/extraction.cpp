#include "extraction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "output_file.h"
#include "recognition.h"
#include "sector_marks.h"

D88Image DiskImage;
uint8_t WorkBuffer[kWorkBufferSize];

namespace {

// The sectors of the run being cut, in run order.
RunSector RunSectors[kMostRunSectors];

// " (the system's reason)" when a read of the image failed, else nothing.
const char* ReadFailure(const StretchRun& run, char* text, size_t textSize) {
  text[0] = '\0';
  if (run.readFailed) {
    std::snprintf(text, textSize, " (%s)",
                  run.readError != 0 ? std::strerror(run.readError) : "read error");
  }
  return text;
}

// Tells of a file that was written with fewer bytes from the image than it
// holds; true when there was nothing to tell.
bool CheckComplete(const StretchFile& file) {
  const int32_t length = file.stretch->fileLength;
  if (file.fromImage >= length) {
    return true;
  }
  char failure[160];
  ReportProblem("%s: only %d of %d bytes could be read from the image%s; the rest is zeros\n",
                file.name, static_cast<int>(file.fromImage), static_cast<int>(length),
                ReadFailure(*file.run, failure, sizeof failure));
  return false;
}

// Tells of each sector of a written file that the dump recorded with an
// error status. The file holds exactly the image's bytes, so the status
// stays as it is: the doubt is about the dump.
void ReportDumpMarks(const StretchFile& file) {
  for (int32_t i = file.firstSector; i < file.endSector; ++i) {
    const RunSector& sector = file.run->sectors[i];
    if (!HasErrorStatus(sector.header)) {
      continue;
    }
    char phrase[64];
    ErrorStatusPhrase(sector.header, phrase, sizeof phrase);
    ReportProblem("%s: sector C%d H%d R%d N%d (track %d) was dumped with %s; its bytes may be "
                  "wrong\n",
                  file.name, sector.header.c, sector.header.h, sector.header.r, sector.header.n,
                  static_cast<int>(sector.track), phrase);
  }
}

bool SaveFile(const char* name, const uint8_t* data, int32_t length) {
  char reason[256];
  if (WriteWholeFile(name, data, length, reason, sizeof reason, DiskImage.Identity())) {
    return true;
  }
  ReportProblem("%s: not written: %s\n", name, reason);
  return false;
}

// Cuts a recipe's files in order; true when every file was written whole
// from the image.
bool CutFiles(const Recipe& recipe) {
  bool complete = true;
  WalkRecipe(DiskImage, recipe, WorkBuffer, RunSectors, [&](const StretchFile& file) {
    complete = CutToFile(file) && complete;
    return true;
  });
  return complete;
}

} // namespace

bool CutToFile(const StretchFile& file) {
  if (file.run->got == 0 && !file.stretch->writtenWhenNothingRead) {
    char failure[160];
    ReportProblem("%s: not written: none of its sectors could be read from the image%s\n",
                  file.name, ReadFailure(*file.run, failure, sizeof failure));
    return false;
  }
  if (!WriteToFile(file.name, file.bytes, file.stretch->fileLength)) {
    return false;
  }
  const bool whole = CheckComplete(file);
  ReportDumpMarks(file);
  return whole;
}

bool WriteToFile(const char* name, const uint8_t* data, int32_t length) {
  Print("cutting ... %s\n", name);
  return SaveFile(name, data, length);
}

bool ExtractProgramDisk() {
  return CutFiles(RecipeOf(DiskKind::Program));
}

bool ExtractUserDisk() {
  return CutFiles(RecipeOf(DiskKind::User));
}

int ScanAndExtract(DiskKind* found) {
  const KnownDisk known = FindKnownDisk(DiskImage, WorkBuffer);
  if (found != nullptr) {
    *found = known.kind;
  }
  if (known.readFailed) {
    ReportShiftJis(kOpenFailedMessage);
    return kExitUsageOrOpen;
  }
  if (known.kind == DiskKind::Unknown) {
    return kExitSuccess;
  }
  PrintShiftJis(RecognitionMessage(known.kind));
  const bool complete = known.kind == DiskKind::Program ? ExtractProgramDisk() : ExtractUserDisk();
  return complete ? kExitSuccess : kExitIncomplete;
}

namespace {

int Cut(int argc, char** argv, bool ownWindow) {
  if (argc != 2) {
    // The zeroth argument may be missing when another program starts this one.
    std::fprintf(stderr, "Usage: %s [d88file]\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "d88cut");
    if (ownWindow) {
      TellConsoleWindow("To use d88cut from Explorer, drop a D88 image onto d88cut.exe: the "
                        "files appear in the image's folder.\r\n");
    }
    return kExitUsageOrOpen;
  }
  // The files are the job: a reader of standard output that has gone away,
  // or a file that meets the file-size limit, must not end the run before
  // the rest are written; an interrupt leaves no temporary file behind.
  KeepWritingThroughSignals();
  if (!DiskImage.Open(argv[1])) {
    ReportShiftJis(kOpenFailedMessage);
    return kExitUsageOrOpen;
  }
  DiskKind found = DiskKind::Unknown;
  const int status = ScanAndExtract(&found);
  if (ownWindow && status == kExitSuccess && found == DiskKind::Unknown) {
    // In a script silence is the answer; in a window of its own it would
    // look as if nothing had happened.
    TellConsoleWindow("No program disk or user disk was found in this image, so no file was "
                      "cut. Drop the image onto d88info.exe to see what it holds.\r\n");
  }
  if (!FinishStandardOutput() && status == kExitSuccess) {
    return kExitIncomplete;
  }
  return status;
}

} // namespace

int RunD88Cut(int argc, char** argv) {
  return RunWithWindowPause(Cut, argc, argv);
}
