// Writing one output file so that a failure never leaves a truncated file
// and never destroys the file of that name from an earlier run.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes `length` bytes from `data` to a new temporary file beside `name`, then
// moves it over `name` once it is completely written and closed. On failure
// `name` is unchanged, the temporary file is removed, and `reason` (a buffer
// of `reasonSize` bytes) holds the system's reason.
bool WriteWholeFile(const char* name, const uint8_t* data, int32_t length, char* reason,
                    size_t reasonSize);
