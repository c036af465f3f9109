// What the two known disks give, as the tests expect it: the signatures,
// the console lines and every file straight from a built disk's sectors.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "test_files.h"

namespace d88 {

// The Japanese messages, as Shift_JIS bytes.
extern const std::string kProgramLine;
extern const std::string kUserLine;
extern const std::string kOpenFailed;

// The programs' words for a file that is no disk image they read: "PATH:
// SIZE bytes, not a disk image the programs read, so OUTCOME: WHY. They
// read ...", with no ", so OUTCOME" for an empty `outcome`.
std::string NotAnImage(const std::string& path, size_t size, const std::string& why,
                       const std::string& outcome);

// What d88cut and d88put write for an image that can't be opened, or read:
// the Shift_JIS line, then "d88cut: can't open PATH: REASON" in English.
std::string CantOpen(const std::string& program, const std::string& path, int error);
std::string CantRead(const std::string& program, const std::string& path, int error);

using Files = std::map<std::string, Bytes>;

// "MA001" and the like.
std::string Numbered(const char* prefix, int number);

// Splits `run` into `count` files of `length` bytes, numbered from `first`.
void AddPieces(Files& files, const Bytes& run, const char* prefix, int first, int count,
               size_t length);

// The MA files as d88cut cuts them when the run behind them gave only
// `read`: those bytes, then zeros.
void SetMaRun(Files& files, const Bytes& read);

// What d88cut says of a file that got only `read` of its `length` bytes
// from the image; `why` is the system's reason in brackets when a read of
// the image failed.
std::string Shortfall(const std::string& name, int read, int length, const std::string& why = "");
// The same of MA files `first` to MA013 when the MA run fell short in the
// first of them, after `read` of its bytes.
std::string ShortMaFiles(int first, int read, const std::string& why = "");

// What a program disk or a user disk gives, straight from its sectors.
Files ProgramDiskFiles(const TestDisk& disk);
Files UserDiskFiles(const TestDisk& disk);

// One "<verb> ... NAME" line a name, as the programs report files.
std::string FileLines(const std::string& verb, const std::vector<std::string>& names);
std::string CuttingLines(const std::vector<std::string>& names);

// The files of each disk in the order the programs take them.
extern const std::vector<std::string> kProgramOrder;
std::vector<std::string> UserOrder();
// d88cut's whole standard output for a complete run.
extern const std::string kProgramOutput;
extern const std::string kUserOutput;

// Where the data of sector R `r` of `track` lies in a built disk whose
// tracks hold 16 sectors of 256 bytes in R order.
size_t DataAt(const Bytes& disk, int32_t track, int32_t r);

// A program disk whose track table points track 10 into the data of
// ZARERU's first sector (track 8 R 9), which begins with the header of one
// sector, C5 H0 R1 N1 of 32 bytes: the first 48 bytes of ZARERU are track
// 10's header and sector too.
TestDisk AliasedProgramDisk();

// Every file in `folder`, with its bytes; and the other way round.
Files FilesIn(const fs::path& folder);
void WriteFiles(const fs::path& folder, const Files& files);

// Every entry of a folder, a file with its bytes, a folder marked as one.
Files Snapshot(const fs::path& folder);

// The test fails unless `folder` holds exactly these files, with these
// bytes: no other file, no temporary file left.
void ExpectFolderHolds(const fs::path& folder, const Files& expected);

// A disk of six tracks with a bit of everything that would make d88cut
// fail: a first sector too short for a signature, a sector count of 0 part
// way along track 1 and at the start of track 2, track 3 absent, and track
// 4 beyond the disk's size; a name with a control byte, media 0x30.
TestDisk DamagedSixTrackDisk();
// Its file, ending 100 bytes into the data of track 5 R 3.
Bytes CutInsideTrack5(const Bytes& whole);
// A disk of one track that holds no first sector: three sectors of 512
// bytes, R 9, 1, 2.
TestDisk OddDisk();

} // namespace d88
