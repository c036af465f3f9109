// d88cut's run: the scan for the first known disk, its recipe's files cut
// one after the other, and the lines that tell of what a file lacks.
#include "extraction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "exit_status.h"
#include "files.h"
#include "identity.h"
#include "open_image.h"
#include "program.h"
#include "sector_marks.h"
#include "signals.h"
#include "temporary_file.h"

namespace d88 {

namespace {

// d88cut's image: a failure to open or read it gets the Japanese line first.
const ImageOpening kCutOpening = {"d88cut", kOpenFailedMessage};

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
void ReportDumpMarks(const StretchFile& file, Console& console, CutTally& tally) {
  ForEachFileSector(file, [&](const FileSector& piece) {
    const Sector& sector = *piece.sector;
    if (!HasErrorStatus(sector.header)) {
      return;
    }
    ++tally.markedSectors;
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
  if (WriteWholeFile(name, data, length, reason, sizeof reason, run.opened.identity)) {
    return true;
  }
  run.console.Report("%s: not written: %s\n", name, reason);
  return false;
}

// Cuts a recipe's files in order; true when every file was written whole
// from the image.
bool CutFiles(const Recipe& recipe, CutRun& run) {
  bool complete = true;
  WalkRecipe(run.image, run.disk, recipe, run.workBuffer, run.sectors,
             [&](const StretchFile& file) {
               complete = CutToFile(file, run) && complete;
               return true;
             });
  if (complete && run.image.ReadErrors() > 0) {
    // A failed read where it took no file's bytes (the user disk's last
    // sectors): the files are whole, but the drive is failing all the same.
    run.console.Report("d88cut: %s: a read of the image failed after the files were cut (%s)\n",
                       ShownName(run.imagePath).c_str(),
                       ReadFailureText(run.image.LastReadError()));
    complete = false;
  }
  return complete;
}

} // namespace

bool CutToFile(const StretchFile& file, CutRun& run) {
  ++run.tally.files;
  if (file.run->got == 0 && !file.stretch->writtenWhenNothingRead) {
    char failure[160];
    run.console.Report("%s: not written: none of its sectors could be read from the image%s\n",
                       file.name, ReadFailure(*file.run, failure, sizeof failure));
    return false;
  }
  if (!WriteToFile(file.name, file.bytes, file.stretch->fileLength, run)) {
    return false;
  }
  ++run.tally.written;
  const bool whole = CheckComplete(file, run.console);
  run.tally.whole += whole ? 1 : 0;
  ReportDumpMarks(file, run.console, run.tally);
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
  const KnownDisk known = FindKnownDisk(run.image, run.workBuffer);
  if (found != nullptr) {
    *found = known.kind;
  }
  if (known.readFailed) {
    ReportUnreadableImage(run.console, kCutOpening, run.imagePath, false,
                          run.image.LastReadError());
    return kExitUsageOrUnreadable;
  }
  if (known.kind == DiskKind::Unknown) {
    return kExitSuccess;
  }
  run.console.PrintShiftJis(RecognitionMessage(known.kind));
  run.disk = known.disk;
  const bool complete =
      known.kind == DiskKind::Program ? ExtractProgramDisk(run) : ExtractUserDisk(run);
  return complete ? kExitSuccess : kExitIncomplete;
}

namespace {

const char kUsage[] = "Usage: %s IMAGE.d88\n";
const char kHelp[] =
    "Cuts the data files out of the program disk or the user disk in a D88 floppy-disk image,\n"
    "into the current folder: ZARERU, MA001 to MA013 and MB001 from a program disk, MB002 to\n"
    "MB013 from a user disk. The image is never changed.\n"
    "IMAGE.d88 may be any image the programs read: D88, IMD, DIM, FDI, a flat sector image, or\n"
    "a flux capture (SCP, HFE, KryoFlux stream files).\n"
    "\n"
    "  d88cut IMAGE.d88   cuts the files of the first known disk of IMAGE.d88\n"
    "  d88cut --help, -h  this text\n"
    "  d88cut --version   the version\n"
    "\n"
    "Exit status: 0 every file cut whole from the image, or no known disk in it; 1 a usage\n"
    "error, or an image that can't be opened or read; 2 a file incomplete or not written.\n"
    "See man d88cut; d88info IMAGE.d88 tells what an image holds.\n";

// --help, -h and --version are asked for only where no file has that name:
// d88cut's one argument is an image's path.
bool AsksForHelp(const char* arg) {
  if (!IsHelpOption(arg) && std::strcmp(arg, "--version") != 0) {
    return false;
  }
  int error = 0;
  return !IdentityOfName(arg, error).known && error == ENOENT;
}

// Where the files are, in words for the window: Explorer starts a program
// in the folder of the image dropped onto it, and a shortcut in a folder
// of its own.
const char* WhereTheFilesAre(const char* imagePath) {
  int error = 0;
  const FileIdentity here = IdentityOfTarget(".", error);
  const std::string folderPart = FolderOf(imagePath);
  const FileIdentity folder =
      IdentityOfTarget(folderPart.empty() ? "." : folderPart.c_str(), error);
  return SameFile(here, folder) ? "in the folder that holds the image"
                                : "in the folder d88cut was started in, not the image's";
}

// The line that ends a window of its own, once the files are cut.
void TellCutOutcome(const Invocation& call, const CutRun& run, DiskKind kind, int status) {
  if (!call.ownWindow) {
    return; // no window: no folders to compare, no line to make
  }
  const char* disk = kind == DiskKind::Program ? "program disk" : "user disk";
  const CutTally& tally = run.tally;
  char line[400];
  if (status == kExitSuccess && tally.markedSectors == 0) {
    std::snprintf(line, sizeof line, "Done: the %d files of the %s are cut, %s.",
                  static_cast<int>(tally.written), disk, WhereTheFilesAre(run.imagePath));
  } else if (status == kExitSuccess) {
    std::snprintf(line, sizeof line,
                  "Done: the %d files of the %s are cut, %s; %d of their sectors were dumped "
                  "with an error status, so their bytes may be wrong (the lines above say which).",
                  static_cast<int>(tally.written), disk, WhereTheFilesAre(run.imagePath),
                  static_cast<int>(tally.markedSectors));
  } else if (status == kExitIncomplete && tally.written > 0) {
    std::snprintf(line, sizeof line,
                  "Not done whole: %d of the %d files of the %s are cut whole (the lines above "
                  "say what is wrong); the files written are %s.",
                  static_cast<int>(tally.whole), static_cast<int>(tally.files), disk,
                  WhereTheFilesAre(run.imagePath));
  } else if (status == kExitIncomplete) {
    std::snprintf(line, sizeof line,
                  "Not done: no file of the %s could be written (the lines above say why).", disk);
  } else {
    std::snprintf(line, sizeof line,
                  "Not done: the image could not be read (the line above says why), so no file "
                  "was cut.");
  }
  TellWindowOutcome(call, line);
}

int Cut(const Invocation& call) {
  if (call.argc == 2 && AsksForHelp(call.argv[1])) {
    return std::strcmp(call.argv[1], "--version") == 0 ? TellVersion(call.name)
                                                       : TellUse(call, kUsage, kHelp);
  }
  if (call.argc != 2) {
    std::fprintf(stderr, kUsage, call.name);
    TellWindowOutcome(call, "To use d88cut from Explorer, drop one D88 image onto d88cut.exe: "
                            "the files appear in the image's folder.");
    return kExitUsageOrUnreadable;
  }
  // The files are the job: a reader of standard output that has gone away,
  // or a file that meets the file-size limit, must not end the run before
  // the rest are written.
  IgnoreBrokenPipe();
  IgnoreFileSizeLimit();
  CutRun run;
  run.imagePath = call.argv[1];
  if (!OpenImage(run.image, run.imagePath, run.opened, run.console, kCutOpening)) {
    TellWindowOutcome(call, "Not done: the image could not be opened (the line above says why), "
                            "so no file was cut.");
    return kExitUsageOrUnreadable;
  }
  DiskKind found = DiskKind::Unknown;
  int status = ScanAndExtract(run, &found);
  std::string notAnImage;
  const char* nothingCut = nullptr; // the window's line when there was nothing to cut
  if (status == kExitSuccess && found == DiskKind::Unknown &&
      !IsDiskImage(run.image, run.opened, notAnImage)) {
    // Standard output stays empty and the status 0, as for an image with
    // nothing to cut; a person hears what the file is.
    if (ReportNotAnImage(run.console, kCutOpening, run.imagePath, run.image, run.opened, notAnImage,
                         "nothing is cut")) {
      status = kExitUsageOrUnreadable;
    } else {
      nothingCut = "Nothing cut: this file is no disk image that d88cut reads (the line above "
                   "says why).";
    }
  } else if (status == kExitSuccess && found == DiskKind::Unknown) {
    // Standard output stays empty and the status 0, as scripts may expect
    // of an image with nothing to cut; a person hears why.
    const ShownName name(run.imagePath);
    run.console.Report("d88cut: %s holds no program disk or user disk: nothing cut (d88info %s "
                       "shows what it holds)\n",
                       name.c_str(), name.c_str());
    nothingCut = "Nothing cut: no program disk or user disk was found in this image. Drop the "
                 "image onto d88info.exe to see what it holds.";
  }
  const int finished = FinishRun(run.console, status, kExitIncomplete);
  if (nothingCut != nullptr) {
    TellWindowOutcome(call, nothingCut);
  } else {
    TellCutOutcome(call, run, found, finished);
  }
  return finished;
}

} // namespace

int RunD88Cut(int argc, char** argv) {
  return RunProgram("d88cut", Cut, argc, argv);
}

} // namespace d88
