#include "extraction.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console.h"
#include "output_file.h"
#include "recognition.h"

D88Image DiskImage;
uint8_t WorkBuffer[kWorkBufferSize];

namespace {

// The console messages are Shift_JIS byte strings, written with every byte
// escaped so that no compiler re-encodes them.

// "ファイルをオープンできません.\n"
const char kOpenFailedMessage[] = "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81\x5b"
                                  "\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1"
                                  ".\n";
// "PROGRAM DISKを認識しました.\n"
const char kProgramDiskMessage[] = "PROGRAM DISK"
                                   "\x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
                                   ".\n";
// "COURSE DATA DISK(USER DISK)を認識しました.\n"
const char kUserDiskMessage[] = "COURSE DATA DISK(USER DISK)"
                                "\x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd"
                                ".\n";

// A run of sectors of one recipe that is cut into equal pieces, each its
// own numbered file.
struct PieceRun {
  int32_t track, c, h, r, n;
  int32_t length;     // bytes the run reads
  const char* prefix; // file names are prefix and a three-digit number
  int32_t firstNumber;
  int32_t pieceCount;
  int32_t pieceLength; // pieces start at the run's first byte, one after the other
};

// Track 25 (C 12, H 1) R 1 on: 91 sectors, 7 to a file.
constexpr PieceRun kProgramDiskPieces = {25, 12, 1, 1, 1, 23296, "MA", 1, 13, 1792};
// Tracks 76 to 79 whole: 5 sectors to a file; the last 4 go to no file.
constexpr PieceRun kUserDiskPieces = {76, 38, 0, 1, 1, 16384, "MB", 2, 12, 1280};

// What a run read, and whether a read of the image failed during it.
struct RunResult {
  int32_t got;
  bool readFailed;
  int readError; // the system's error number, 0 when it gave none
};

// Reads a run into WorkBuffer and zeroes what the run was asked for but
// did not fill, so no output ever holds bytes left over from another read.
RunResult ReadRun(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t length) {
  const int32_t errorsBefore = DiskImage.ReadErrors();
  const int32_t got = DiskImage.ReadSectors(track, c, h, r, n, WorkBuffer, length);
  std::memset(WorkBuffer + got, 0, static_cast<size_t>(length - got));
  return {got, DiskImage.ReadErrors() > errorsBefore, DiskImage.LastReadError()};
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

bool SaveFile(const char* name, const uint8_t* data, int32_t length) {
  char reason[256];
  if (WriteWholeFile(name, data, length, reason, sizeof reason)) {
    return true;
  }
  ReportProblem("%s: not written: %s\n", name, reason);
  return false;
}

bool CutIntoPieces(const PieceRun& piece) {
  const RunResult run = ReadRun(piece.track, piece.c, piece.h, piece.r, piece.n, piece.length);
  bool complete = true;
  for (int32_t j = 0; j < piece.pieceCount; ++j) {
    char name[16];
    std::snprintf(name, sizeof name, "%s%03d", piece.prefix,
                  static_cast<int>(piece.firstNumber + j));
    const int32_t start = piece.pieceLength * j;
    const int32_t fromImage = std::clamp(run.got - start, 0, piece.pieceLength);
    complete = WriteToFile(name, WorkBuffer + start, piece.pieceLength) &&
               CheckComplete(name, run, fromImage, piece.pieceLength) && complete;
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
  return SaveFile(name, WorkBuffer + skip, length) &&
         CheckComplete(name, run, std::clamp(run.got - skip, 0, length), length);
}

bool WriteToFile(const char* name, const uint8_t* data, int32_t length) {
  Print("cutting ... %s\n", name);
  return SaveFile(name, data, length);
}

bool ExtractProgramDisk() {
  // Track 8 (C 4, H 0) R 9..16, then track 9 (C 4, H 1) R 1..16.
  const bool zareru = CutToFile("ZARERU", 8, 4, 0, 9, 1, 0, 6144);
  const bool pieces = CutIntoPieces(kProgramDiskPieces);
  // Track 79 (C 39, H 1) R 12..16, then track 80 (C 40, H 0) R 1..2.
  const bool mb001 = CutToFile("MB001", 79, 39, 1, 12, 1, 0, 1792);
  return zareru && pieces && mb001;
}

bool ExtractUserDisk() {
  return CutIntoPieces(kUserDiskPieces);
}

int ScanAndExtract() {
  const int32_t count = DiskImage.DiskCount();
  for (int32_t i = 0; i < count; ++i) {
    const DiskKind kind = RecognizeDisk(DiskImage, i, WorkBuffer).kind;
    // A disk whose header or first sector could not be read is not an
    // unknown disk: the image can't be read, as if it could not be opened.
    if (DiskImage.ReadErrors() > 0) {
      std::fputs(kOpenFailedMessage, stderr);
      return kExitUsageOrOpen;
    }
    bool complete = true;
    switch (kind) {
    case DiskKind::Program:
      PrintText(kProgramDiskMessage);
      complete = ExtractProgramDisk();
      break;
    case DiskKind::User:
      PrintText(kUserDiskMessage);
      complete = ExtractUserDisk();
      break;
    case DiskKind::Unknown:
      continue;
    }
    // Only the first recognised disk is used.
    return complete ? kExitSuccess : kExitIncomplete;
  }
  return kExitSuccess;
}

int RunD88Cut(int argc, char** argv) {
  if (argc != 2) {
    // The zeroth argument may be missing when another program starts this one.
    std::fprintf(stderr, "Usage: %s [d88file]\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "d88cut");
    return kExitUsageOrOpen;
  }
  // The files are the job: a reader of standard output that has gone away
  // must not end the run before they are all written.
  IgnoreBrokenPipe();
  if (!DiskImage.Open(argv[1])) {
    std::fputs(kOpenFailedMessage, stderr);
    return kExitUsageOrOpen;
  }
  const int status = ScanAndExtract();
  if (!FinishStandardOutput() && status == kExitSuccess) {
    return kExitIncomplete;
  }
  return status;
}
