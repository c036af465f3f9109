#include "extraction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "exit_status.h"
#include "image_file.h"
#include "recognition.h"
#include "sector_marks.h"
#include "temporary_file.h"

D88Image DiskImage;
uint8_t WorkBuffer[kWorkBufferSize];

namespace {

// " (the system's reason)" when a read of the image failed, else nothing.
const char* ReadFailure(const StretchRun& run, char* text, size_t textSize) {
  text[0] = '\0';
  if (run.readFailed) {
    std::snprintf(text, textSize, " (%s)", ReadFailureText(run.readError));
  }
  return text;
}

// Tells of a file that was written with fewer bytes from the image than it
// holds; true when there was nothing to tell.
bool CheckComplete(const StretchFile& file, Console& console) {
  const int32_t length = file.stretch->fileLength;
  if (file.fromImage >= length) {
    return true;
  }
  char failure[160];
  console.Report("%s: only %d of %d bytes could be read from the image%s; the rest is zeros\n",
                 file.name, static_cast<int>(file.fromImage), static_cast<int>(length),
                 ReadFailure(*file.run, failure, sizeof failure));
  return false;
}

// Tells of each sector of a written file that the dump recorded with an
// error status. The file holds exactly the image's bytes, so the status
// stays as it is: the doubt is about the dump.
void ReportDumpMarks(const StretchFile& file, Console& console) {
  ForEachFileSector(file, [&](const FileSector& piece) {
    const RunSector& sector = *piece.sector;
    if (!HasErrorStatus(sector.header)) {
      return;
    }
    char phrase[64];
    ErrorStatusPhrase(sector.header, phrase, sizeof phrase);
    console.Report("%s: sector C%d H%d R%d N%d (track %d) was dumped with %s; its bytes may be "
                   "wrong\n",
                   file.name, sector.header.c, sector.header.h, sector.header.r, sector.header.n,
                   static_cast<int>(sector.track), phrase);
  });
}

bool SaveFile(const char* name, const uint8_t* data, int32_t length, CutRun& run) {
  char reason[256];
  if (WriteWholeFile(name, data, length, reason, sizeof reason, run.image)) {
    return true;
  }
  run.console.Report("%s: not written: %s\n", name, reason);
  return false;
}

// Cuts a recipe's files in order; true when every file was written whole
// from the image.
bool CutFiles(const Recipe& recipe, CutRun& run) {
  bool complete = true;
  WalkRecipe(DiskImage, recipe, WorkBuffer, run.sectors, [&](const StretchFile& file) {
    complete = CutToFile(file, run) && complete;
    return true;
  });
  if (complete && DiskImage.ReadErrors() > 0) {
    // A failed read where it took no file's bytes (the user disk's last
    // sectors): the files are whole, but the drive is failing all the same.
    run.console.Report("d88cut: %s: a read of the image failed after the files were cut (%s)\n",
                       ShownName(run.imagePath).c_str(),
                       ReadFailureText(DiskImage.LastReadError()));
    complete = false;
  }
  return complete;
}

} // namespace

bool CutToFile(const StretchFile& file, CutRun& run) {
  if (file.run->got == 0 && !file.stretch->writtenWhenNothingRead) {
    char failure[160];
    run.console.Report("%s: not written: none of its sectors could be read from the image%s\n",
                       file.name, ReadFailure(*file.run, failure, sizeof failure));
    return false;
  }
  if (!WriteToFile(file.name, file.bytes, file.stretch->fileLength, run)) {
    return false;
  }
  const bool whole = CheckComplete(file, run.console);
  ReportDumpMarks(file, run.console);
  return whole;
}

bool WriteToFile(const char* name, const uint8_t* data, int32_t length, CutRun& run) {
  run.console.Print("cutting ... %s\n", name);
  return SaveFile(name, data, length, run);
}

bool ExtractProgramDisk(CutRun& run) {
  return CutFiles(RecipeOf(DiskKind::Program), run);
}

bool ExtractUserDisk(CutRun& run) {
  return CutFiles(RecipeOf(DiskKind::User), run);
}

int ScanAndExtract(CutRun& run, DiskKind* found) {
  const KnownDisk known = FindKnownDisk(DiskImage, WorkBuffer);
  if (found != nullptr) {
    *found = known.kind;
  }
  if (known.readFailed) {
    ReportUnreadableImage(run.console, "d88cut", run.imagePath, false, DiskImage.LastReadError());
    return kExitUsageOrUnreadable;
  }
  if (known.kind == DiskKind::Unknown) {
    return kExitSuccess;
  }
  run.console.PrintShiftJis(RecognitionMessage(known.kind));
  run.image = IdentityOfImage(DiskImage);
  const bool complete =
      known.kind == DiskKind::Program ? ExtractProgramDisk(run) : ExtractUserDisk(run);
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
    return kExitUsageOrUnreadable;
  }
  // The files are the job: a reader of standard output that has gone away,
  // or a file that meets the file-size limit, must not end the run before
  // the rest are written.
  IgnoreBrokenPipe();
  IgnoreFileSizeLimit();
  CutRun run;
  run.imagePath = argv[1];
  if (!OpenImage(DiskImage, run.imagePath, run.console, "d88cut")) {
    return kExitUsageOrUnreadable;
  }
  DiskKind found = DiskKind::Unknown;
  const int status = ScanAndExtract(run, &found);
  if (ownWindow && status == kExitSuccess && found == DiskKind::Unknown) {
    // In a script silence is the answer; in a window of its own it would
    // look as if nothing had happened.
    TellConsoleWindow("No program disk or user disk was found in this image, so no file was "
                      "cut. Drop the image onto d88info.exe to see what it holds.\r\n");
  }
  if (!run.console.Finish() && status == kExitSuccess) {
    return kExitIncomplete;
  }
  return status;
}

} // namespace

int RunD88Cut(int argc, char** argv) {
  return RunWithWindowPause(Cut, argc, argv);
}
