// What the fuzz targets share: the input written to a file the reader can
// open, and a check that ends the run loudly.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Aborts with a message, so that libFuzzer keeps the input as a crash.
#define FUZZ_CHECK(condition)                                                                      \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "check failed: %s at %s:%d\n", #condition, __FILE__, __LINE__);         \
      std::abort();                                                                                \
    }                                                                                              \
  } while (0)

// A folder of this process's own, in memory where the system has a
// memory-backed folder (/dev/shm), else under the temporary folder.
std::string ScratchPath(const char* what);

// Writes the input where the reader can open it, and returns the path.
std::string WriteImage(const std::string& path, const uint8_t* data, size_t size);
