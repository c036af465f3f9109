#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Other runs may write the same names in the same folder at the same time,
// and a user's file may bear any name: a temporary file is only ever created
// new, never opened when something of that name exists, under a name that
// holds this process's ID; when that is taken all the same, the next one.
constexpr int kTemporaryAttempts = 100;

void SetReason(char* reason, size_t reasonSize, int error) {
  std::snprintf(reason, reasonSize, "%s", error != 0 ? std::strerror(error) : "write failed");
}

// Where the systems differ: the calls that create a file only if it is new,
// and the move over an existing file, which rename does on POSIX systems
// but refuses to do on Windows.
#ifdef _WIN32
long ProcessId() {
  return _getpid();
}

int CreateNew(const char* path) {
  return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

std::FILE* StreamOf(int fd) {
  return _fdopen(fd, "wb");
}

void CloseDescriptor(int fd) {
  _close(fd);
}

bool MoveOver(const char* from, const char* to, char* reason, size_t reasonSize) {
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
}
#else
long ProcessId() {
  return static_cast<long>(getpid());
}

int CreateNew(const char* path) {
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

std::FILE* StreamOf(int fd) {
  return fdopen(fd, "wb");
}

void CloseDescriptor(int fd) {
  close(fd);
}

bool MoveOver(const char* from, const char* to, char* reason, size_t reasonSize) {
  if (std::rename(from, to) == 0) {
    return true;
  }
  SetReason(reason, reasonSize, errno);
  return false;
}
#endif

// Appends `text` to the string of `length` bytes in `out`, a buffer of
// `size` bytes; false when it does not fit.
bool Append(char* out, size_t size, size_t& length, const char* text) {
  for (; *text != '\0'; ++text) {
    if (length + 1 >= size) {
      return false;
    }
    out[length++] = *text;
  }
  out[length] = '\0';
  return true;
}

bool AppendNumber(char* out, size_t size, size_t& length, unsigned long value) {
  char digits[24];
  size_t at = sizeof digits - 1;
  digits[at] = '\0';
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return Append(out, size, length, digits + at);
}

// NAME.PID-K.d88cut-tmp, built by hand: a formatted print would cost more
// than the rest of a file's writing.
bool TemporaryName(const char* name, int attempt, char* out, size_t size) {
  size_t length = 0;
  out[0] = '\0';
  return Append(out, size, length, name) && Append(out, size, length, ".") &&
         AppendNumber(out, size, length, static_cast<unsigned long>(ProcessId())) &&
         Append(out, size, length, "-") &&
         AppendNumber(out, size, length, static_cast<unsigned long>(attempt)) &&
         Append(out, size, length, ".d88cut-tmp");
}

// Creates a temporary file of this process's own beside `name`, as
// NAME.PID-K.d88cut-tmp, and opens it for binary writing; its name goes to
// `temporary`. Null on failure, with the reason set.
std::FILE* CreateTemporary(const char* name, char* temporary, size_t temporarySize, char* reason,
                           size_t reasonSize) {
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    if (!TemporaryName(name, attempt, temporary, temporarySize)) {
      std::snprintf(reason, reasonSize, "name too long");
      return nullptr;
    }
    errno = 0;
    const int fd = CreateNew(temporary);
    if (fd < 0) {
      if (errno == EEXIST) {
        continue;
      }
      SetReason(reason, reasonSize, errno);
      return nullptr;
    }
    errno = 0;
    std::FILE* out = StreamOf(fd);
    if (out == nullptr) {
      SetReason(reason, reasonSize, errno);
      CloseDescriptor(fd);
      std::remove(temporary);
    }
    return out;
  }
  SetReason(reason, reasonSize, EEXIST);
  return nullptr;
}

} // namespace

OutputFile::~OutputFile() {
  Discard();
}

bool OutputFile::Create(const char* fileName) {
  Discard();
  name = fileName;
  out = CreateTemporary(name, temporary, sizeof temporary, reason, sizeof reason);
  if (out == nullptr) {
    temporary[0] = '\0'; // what it names, if anything, is not ours
  }
  return out != nullptr;
}

bool OutputFile::Write(const void* data, size_t length) {
  errno = 0;
  if (out == nullptr || std::fwrite(data, 1, length, out) != length) {
    SetReason(reason, sizeof reason, errno);
    return false;
  }
  return true;
}

bool OutputFile::Close() {
  if (out == nullptr) {
    return false;
  }
  // A short write may show only when the buffer is flushed, at the close.
  errno = 0;
  const bool closed = std::fclose(out) == 0;
  out = nullptr;
  if (!closed) {
    SetReason(reason, sizeof reason, errno);
    std::remove(temporary);
    temporary[0] = '\0';
  }
  return closed;
}

bool OutputFile::Commit() {
  if (out != nullptr || temporary[0] == '\0') {
    return false;
  }
  if (!MoveOver(temporary, name, reason, sizeof reason)) {
    Discard();
    return false;
  }
  temporary[0] = '\0';
  return true;
}

void OutputFile::Discard() {
  if (out != nullptr) {
    std::fclose(out);
    out = nullptr;
  }
  if (temporary[0] != '\0') {
    std::remove(temporary);
    temporary[0] = '\0';
  }
}

bool WriteWholeFile(const char* name, const uint8_t* data, int32_t length, char* reason,
                    size_t reasonSize) {
  OutputFile file;
  const bool written = file.Create(name) && file.Write(data, static_cast<size_t>(length)) &&
                       file.Close() && file.Commit();
  if (!written) {
    std::snprintf(reason, reasonSize, "%s", file.Reason());
  }
  return written;
}
