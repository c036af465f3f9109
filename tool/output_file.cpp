#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

void SetReason(char* reason, size_t reasonSize, int error) {
  std::snprintf(reason, reasonSize, "%s", error != 0 ? std::strerror(error) : "write failed");
}

// Moves `from` over `to`, replacing a file of that name. This is the one
// place where the systems differ: rename replaces an existing file on POSIX
// systems but refuses to on Windows.
bool MoveOver(const char* from, const char* to, char* reason, size_t reasonSize) {
#ifdef _WIN32
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  const DWORD error = GetLastError();
  const DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                     reason, static_cast<DWORD>(reasonSize), nullptr);
  if (length == 0) {
    std::snprintf(reason, reasonSize, "Windows error %lu", static_cast<unsigned long>(error));
  }
  // The system's text ends with a line break; the caller ends the line.
  for (size_t end = std::strlen(reason);
       end > 0 && (reason[end - 1] == '\r' || reason[end - 1] == '\n' || reason[end - 1] == ' ');
       --end) {
    reason[end - 1] = '\0';
  }
  return false;
#else
  if (std::rename(from, to) == 0) {
    return true;
  }
  SetReason(reason, reasonSize, errno);
  return false;
#endif
}

} // namespace

bool WriteWholeFile(const char* name, const uint8_t* data, int32_t length, char* reason,
                 size_t reasonSize) {
  char temporary[256];
  const int nameLength = std::snprintf(temporary, sizeof temporary, "%s.d88cut-tmp", name);
  if (nameLength < 0 || static_cast<size_t>(nameLength) >= sizeof temporary) {
    std::snprintf(reason, reasonSize, "name too long");
    return false;
  }

  errno = 0;
  std::FILE* out = std::fopen(temporary, "wb");
  if (out == nullptr) {
    SetReason(reason, reasonSize, errno);
    return false;
  }
  errno = 0;
  const size_t written = std::fwrite(data, 1, static_cast<size_t>(length), out);
  const int writeError = errno;
  // A short write may show only when the buffer is flushed, at the close.
  errno = 0;
  const bool closed = std::fclose(out) == 0;
  const int closeError = errno;
  if (written != static_cast<size_t>(length) || !closed) {
    SetReason(reason, reasonSize, written != static_cast<size_t>(length) ? writeError : closeError);
    std::remove(temporary);
    return false;
  }
  if (!MoveOver(temporary, name, reason, reasonSize)) {
    std::remove(temporary);
    return false;
  }
  return true;
}
