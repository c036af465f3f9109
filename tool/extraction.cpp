#include "extraction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "output_file.h"
#include "recognition.h"
#include "sector_marks.h"
#include "stretches.h"

D88Image DiskImage;
uint8_t WorkBuffer[kWorkBufferSize];

namespace {

// The sectors of the last run, in run order: as many as WorkBuffer holds
// of the shortest sectors.
RunSector RunSectors[kWorkBufferSize / 128];

// What a run read, and whether a read of the image failed during it.
struct RunResult {
  int32_t got;
  int32_t sectorLength; // 128 << n; 0 when the run read nothing
  int32_t sectorsRead;  // entries of RunSectors, the last one perhaps in part
  bool readFailed;
  int readError; // the system's error number, 0 when it gave none
};

// Reads a run into WorkBuffer and zeroes what the run was asked for but
// did not fill, so no output ever holds bytes left over from another read.
RunResult ReadRun(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t length) {
  const int32_t errorsBefore = DiskImage.ReadErrors();
  const int32_t got = DiskImage.ReadSectors(track, c, h, r, n, WorkBuffer, length, RunSectors);
  std::memset(WorkBuffer + got, 0, static_cast<size_t>(length - got));
  // A run that read something had a valid n.
  const int32_t sectorLength = got > 0 ? 128 << n : 0;
  return {got, sectorLength, got > 0 ? SectorsRead(got, sectorLength) : 0,
          DiskImage.ReadErrors() > errorsBefore, DiskImage.LastReadError()};
}

// " (the system's reason)" when a read of the image failed, else nothing.
const char* ReadFailure(const RunResult& run, char* text, size_t textSize) {
  text[0] = '\0';
  if (run.readFailed) {
    std::snprintf(text, textSize, " (%s)",
                  run.readError != 0 ? std::strerror(run.readError) : "read error");
  }
  return text;
}

// Tells of a file that was written with fewer bytes from the image than it
// holds; true when there was nothing to tell.
bool CheckComplete(const char* name, const RunResult& run, int32_t fromImage, int32_t length) {
  if (fromImage >= length) {
    return true;
  }
  char failure[160];
  ReportProblem("%s: only %d of %d bytes could be read from the image%s; the rest is zeros\n", name,
                static_cast<int>(fromImage), static_cast<int>(length),
                ReadFailure(run, failure, sizeof failure));
  return false;
}

// Tells of each sector of a written file, bytes `from` to `to` of its run,
// that the dump recorded with an error status. The file holds exactly the
// image's bytes, so the status stays as it is: the doubt is about the dump.
void ReportDumpMarks(const char* name, const RunResult& run, int32_t from, int32_t to) {
  if (run.got == 0) {
    return;
  }
  const SectorSpan span = SectorsHolding(from, to, run.sectorLength, run.sectorsRead);
  for (int32_t i = span.first; i < span.end; ++i) {
    const RunSector& sector = RunSectors[i];
    if (!HasErrorStatus(sector.header)) {
      continue;
    }
    char phrase[64];
    ErrorStatusPhrase(sector.header, phrase, sizeof phrase);
    ReportProblem("%s: sector C%d H%d R%d N%d (track %d) was dumped with %s; its bytes may be "
                  "wrong\n",
                  name, sector.header.c, sector.header.h, sector.header.r, sector.header.n,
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

// One run cut into numbered files, every one of them written.
bool CutIntoFiles(const Stretch& stretch) {
  const RunResult run =
      ReadRun(stretch.track, stretch.c, stretch.h, stretch.r, stretch.n, stretch.length);
  bool complete = true;
  for (int32_t j = 0; j < stretch.fileCount; ++j) {
    char name[16];
    FileName(stretch, j, name, sizeof name);
    const int32_t start = stretch.fileLength * j;
    if (!WriteToFile(name, WorkBuffer + start, stretch.fileLength)) {
      complete = false;
      continue;
    }
    const int32_t fromImage = std::clamp(run.got - start, 0, stretch.fileLength);
    complete = CheckComplete(name, run, fromImage, stretch.fileLength) && complete;
    ReportDumpMarks(name, run, start, start + stretch.fileLength);
  }
  return complete;
}

// Cuts a recipe's stretches in order; true when every file was written
// whole from the image. A single file is cut with CutToFile, so a run
// that read nothing writes none.
bool CutStretches(const Recipe& recipe) {
  bool complete = true;
  for (int32_t i = 0; i < recipe.count; ++i) {
    const Stretch& stretch = recipe.stretches[i];
    const bool cut = stretch.firstNumber == 0
                         ? CutToFile(stretch.name, stretch.track, stretch.c, stretch.h, stretch.r,
                                     stretch.n, 0, stretch.length)
                         : CutIntoFiles(stretch);
    complete = cut && complete;
  }
  return complete;
}

} // namespace

bool CutToFile(const char* name, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
               int32_t skip, int32_t length) {
  const RunResult run = ReadRun(track, c, h, r, n, skip + length);
  if (run.got == 0) {
    char failure[160];
    ReportProblem("%s: not written: none of its sectors could be read from the image%s\n", name,
                  ReadFailure(run, failure, sizeof failure));
    return false;
  }
  Print("cutting ... %s\n", name);
  if (!SaveFile(name, WorkBuffer + skip, length)) {
    return false;
  }
  const bool whole = CheckComplete(name, run, std::clamp(run.got - skip, 0, length), length);
  ReportDumpMarks(name, run, skip, skip + length);
  return whole;
}

bool WriteToFile(const char* name, const uint8_t* data, int32_t length) {
  Print("cutting ... %s\n", name);
  return SaveFile(name, data, length);
}

bool ExtractProgramDisk() {
  return CutStretches(RecipeOf(DiskKind::Program));
}

bool ExtractUserDisk() {
  return CutStretches(RecipeOf(DiskKind::User));
}

int ScanAndExtract() {
  const KnownDisk known = FindKnownDisk(DiskImage, WorkBuffer);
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

int RunD88Cut(int argc, char** argv) {
  if (argc != 2) {
    // The zeroth argument may be missing when another program starts this one.
    std::fprintf(stderr, "Usage: %s [d88file]\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "d88cut");
    return kExitUsageOrOpen;
  }
  // The files are the job: a reader of standard output that has gone away,
  // or a file that meets the file-size limit, must not end the run before
  // the rest are written; an interrupt leaves no temporary file behind.
  IgnoreBrokenPipe();
  IgnoreFileSizeLimit();
  RemoveTemporaryFilesOnInterrupt();
  if (!DiskImage.Open(argv[1])) {
    ReportShiftJis(kOpenFailedMessage);
    return kExitUsageOrOpen;
  }
  const int status = ScanAndExtract();
  if (!FinishStandardOutput() && status == kExitSuccess) {
    return kExitIncomplete;
  }
  return status;
}
