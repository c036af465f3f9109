// d88cut's own work: the scan for a known disk and the two fixed recipes
// that cut stretches of its sectors into files in the current folder.
#pragma once

#include <cstdint>

#include "d88_image.h"

// The process-wide image reader; process exit closes its file.
extern D88Image DiskImage;

// Every read lands at the start of WorkBuffer and every output file is
// written from it.
constexpr int32_t kWorkBufferSize = 0x50000;
extern uint8_t WorkBuffer[kWorkBufferSize];

// Exit statuses.
constexpr int kExitSuccess = 0;
constexpr int kExitUsageOrOpen = 1;
constexpr int kExitIncomplete = 2;

// Reads a run of `skip` + `length` bytes from sector (c, h, r, n) on
// `track` and writes `length` bytes of it, from `skip` on, to file `name`.
// A run that read nothing creates no file. True when the file was written
// with every byte read from the image.
bool CutToFile(const char* name, int32_t track, int32_t c, int32_t h, int32_t r, int32_t n,
               int32_t skip, int32_t length);

// Writes `length` bytes from `data` to file `name`; true when it was written.
bool WriteToFile(const char* name, const uint8_t* data, int32_t length);

// The recipes, on the current disk of DiskImage. True when every file was
// written whole from the image's own bytes.
bool ExtractProgramDisk();
bool ExtractUserDisk();

// Walks the open image's disks in file order and runs the recipe of the
// first one recognised. Returns the exit status.
int ScanAndExtract();

// The whole program: argument check, open, scan. Returns the exit status.
int RunD88Cut(int argc, char** argv);
