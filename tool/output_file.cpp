#include "output_file.h"

#include <cerrno>
#include <csignal>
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

#include "console.h"

namespace {

// Other runs may write the same names in the same folder at the same time,
// and a user's file may bear any name: a temporary file is only ever created
// new, never opened when something of that name exists, under a name that
// holds this process's ID; when that is taken all the same, the next one.
constexpr int kTemporaryAttempts = 100;

void SetReason(char* reason, size_t reasonSize, int error) {
  std::snprintf(reason, reasonSize, "%s", error != 0 ? std::strerror(error) : "write failed");
}

// The name of the temporary file being written, where an interrupt finds
// it: a fixed buffer, since what a signal handler may call allocates
// nothing. `temporaryArmed` says whether it names a file of this run's.
char interruptedTemporary[4096];
volatile std::sig_atomic_t temporaryArmed = 0;

// Where the systems differ: the calls that create a file only if it is new,
// the move over an existing file, which rename does on POSIX systems but
// refuses to do on Windows, and what an interrupt calls.
#ifdef _WIN32
long ProcessId() {
  return _getpid();
}

// Shared for deleting, so that an interrupt can remove the file while the
// program still holds it open: it goes when the process ends.
int CreateNew(const char* path) {
  const HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOfWindowsError(GetLastError());
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    DeleteFileA(path);
    errno = EMFILE;
  }
  return fd;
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

// The console's interrupts come on a thread of their own: the lock keeps
// the name whole while it changes, and is never given back by an
// interrupt, so nothing moves the file over its name once it is removed.
CRITICAL_SECTION temporaryLock;
volatile LONG lockReady = 0;

void HoldInterrupts() {
  if (lockReady != 0) {
    EnterCriticalSection(&temporaryLock);
  }
}

void ReleaseInterrupts() {
  if (lockReady != 0) {
    LeaveCriticalSection(&temporaryLock);
  }
}

BOOL WINAPI RemoveTemporaryAndEnd(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  EnterCriticalSection(&temporaryLock);
  if (temporaryArmed != 0) {
    DeleteFileA(interruptedTemporary);
  }
  return FALSE; // the system's own handling ends the process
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

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kInterrupts) {
    sigaddset(&set, signal);
  }
  return set;
}

// While the temporary file is created, moved or removed, and its name
// changes, an interrupt waits: it never finds a file made but not yet
// named, nor removes a name that has just become the user's file.
sigset_t heldMask;

void HoldInterrupts() {
  const sigset_t set = InterruptSet();
  sigprocmask(SIG_BLOCK, &set, &heldMask);
}

void ReleaseInterrupts() {
  sigprocmask(SIG_SETMASK, &heldMask, nullptr);
}

extern "C" void RemoveTemporaryAndEnd(int signal) {
  if (temporaryArmed != 0) {
    unlink(interruptedTemporary);
  }
  // Ended by the same signal, as a shell expects of an interrupted program:
  // it comes again as soon as this handler returns.
  std::signal(signal, SIG_DFL);
  raise(signal);
}
#endif

// The temporary file `name` is this run's: an interrupt removes it.
void ArmInterrupt(const char* name) {
  size_t length = std::strlen(name);
  if (length >= sizeof interruptedTemporary) {
    length = sizeof interruptedTemporary - 1;
  }
  std::memcpy(interruptedTemporary, name, length);
  interruptedTemporary[length] = '\0';
  temporaryArmed = 1;
}

void DisarmInterrupt() {
  temporaryArmed = 0;
}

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

// The longest name of one folder entry that the systems take (bytes on
// POSIX systems, UTF-16 units on Windows, so at most that many there).
constexpr size_t kNameLimit = 255;

// Where the last component of `path` starts.
size_t NameStart(const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
#ifdef _WIN32
    const bool separator = path[i] == '/' || path[i] == '\\' || path[i] == ':';
#else
    const bool separator = path[i] == '/';
#endif
    if (separator) {
      start = i + 1;
    }
  }
  return start;
}

// NAME.PID-K.d88cut-tmp beside NAME, built by hand: a formatted print would
// cost more than the rest of a file's writing. Where that would be too long
// for one folder entry, PID-K.d88cut-tmp in NAME's folder, which fits
// wherever NAME does.
bool TemporaryName(const char* name, int attempt, char* out, size_t size) {
  char tail[48];
  size_t tailLength = 0;
  tail[0] = '\0';
  Append(tail, sizeof tail, tailLength, ".");
  AppendNumber(tail, sizeof tail, tailLength, static_cast<unsigned long>(ProcessId()));
  Append(tail, sizeof tail, tailLength, "-");
  AppendNumber(tail, sizeof tail, tailLength, static_cast<unsigned long>(attempt));
  Append(tail, sizeof tail, tailLength, ".d88cut-tmp");

  const size_t nameStart = NameStart(name);
  const bool shortForm = std::strlen(name + nameStart) + tailLength > kNameLimit;
  size_t length = 0;
  out[0] = '\0';
  if (!shortForm) {
    return Append(out, size, length, name) && Append(out, size, length, tail);
  }
  if (nameStart + 1 > size) {
    return false;
  }
  std::memcpy(out, name, nameStart);
  length = nameStart;
  out[length] = '\0';
  return Append(out, size, length, tail + 1); // without the leading dot
}

// Removes this run's temporary file; an interrupt then has none to remove.
void RemoveTemporary(const char* temporary) {
  HoldInterrupts();
  std::remove(temporary);
  DisarmInterrupt();
  ReleaseInterrupts();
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
    HoldInterrupts();
    const int fd = CreateNew(temporary);
    const int error = errno;
    if (fd >= 0) {
      ArmInterrupt(temporary);
    }
    ReleaseInterrupts();
    if (fd < 0) {
      if (error == EEXIST) {
        continue;
      }
      SetReason(reason, reasonSize, error);
      return nullptr;
    }
    errno = 0;
    std::FILE* out = StreamOf(fd);
    if (out == nullptr) {
      SetReason(reason, reasonSize, errno);
      CloseDescriptor(fd);
      RemoveTemporary(temporary);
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
    RemoveTemporary(temporary);
    temporary[0] = '\0';
  }
  return closed;
}

bool OutputFile::Commit(const FileIdentity& keep) {
  if (out != nullptr || temporary[0] == '\0') {
    return false;
  }
  // A name that is the image itself (given as MA001, say, or a hard link
  // of it) would lose the user's dump to the file cut from it.
  int error = 0;
  if (keep.known && SameFile(IdentityOfName(name, error), keep)) {
    std::snprintf(reason, sizeof reason, "it is the image being read");
    Discard();
    return false;
  }
  HoldInterrupts();
  const bool moved = MoveOver(temporary, name, reason, sizeof reason);
  if (moved) {
    DisarmInterrupt();
  }
  ReleaseInterrupts();
  if (!moved) {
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
    RemoveTemporary(temporary);
    temporary[0] = '\0';
  }
}

bool WriteWholeFile(const char* name, const uint8_t* data, int32_t length, char* reason,
                    size_t reasonSize, const FileIdentity& keep) {
  OutputFile file;
  const bool written = file.Create(name) && file.Write(data, static_cast<size_t>(length)) &&
                       file.Close() && file.Commit(keep);
  if (!written) {
    std::snprintf(reason, reasonSize, "%s", file.Reason());
  }
  return written;
}

void RemoveTemporaryFilesOnInterrupt() {
#ifdef _WIN32
  InitializeCriticalSection(&temporaryLock);
  lockReady = 1;
  SetConsoleCtrlHandler(RemoveTemporaryAndEnd, TRUE);
#else
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveTemporaryAndEnd;
  action.sa_mask = InterruptSet();
  for (const int signal : kInterrupts) {
    struct sigaction before;
    // One started ignoring it (as `nohup` does) keeps ignoring it.
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
      sigaction(signal, &action, nullptr);
    }
  }
#endif
}

void KeepWritingThroughSignals() {
  IgnoreBrokenPipe();
  IgnoreFileSizeLimit();
  RemoveTemporaryFilesOnInterrupt();
}
