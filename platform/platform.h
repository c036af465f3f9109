// What the programs ask of the operating system, in one small interface:
// files told apart by their identity, a file created only where nothing is
// and its moves, the end of the process by a signal, and the console.
// posix.cpp serves POSIX systems (and the page's WebAssembly), windows.cpp
// Windows; nothing else in the programs depends on which system it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// ---- Files by identity

// Which file a name or an open stream is, by the system's own identity of
// it (device and inode on POSIX systems, volume and file index on Windows),
// so that two names of one file, through a hard link or another path, are
// told to be the same.
struct FileIdentity {
  bool known = false;   // false: the identity could not be told
  bool regular = false; // a plain file, not a folder, link, device, pipe or socket
  uint64_t device = 0;
  uint64_t index = 0;
  int64_t size = -1; // in bytes, also of 2 GiB and more; -1 when not told
};

// True only when both are known and are one file.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.index == b.index;
}

// The file that an open stream reads or writes.
FileIdentity IdentityOfStream(std::FILE* stream);

// What the name itself is, not following a final link: for a link, the
// link. Unknown when it can't be told, with the system's error number in
// `error` (ENOENT when nothing of that name exists).
FileIdentity IdentityOfName(const char* path, int& error);

// ---- Files created new, and their moves

long ProcessId();

// Whether `ch` ends a folder's part of a path ("/"; on Windows also "\"
// and a drive's ":").
bool IsPathSeparator(char ch);

// Creates `path` for writing only if nothing of that name exists, so that
// no other file is ever opened: the system's descriptor of it, or -1 with
// the reason in errno. The programs write each file in a few large pieces,
// through these calls: a stream's buffer would only copy them once more.
int CreateNewFile(const char* path);
// Writes all `length` bytes; false, with the reason in errno, when the
// system took fewer (a full disk, the file-size limit).
bool WriteToFile(int file, const void* data, size_t length);
// Writes `length` bytes at `position` of the file, where earlier writes
// left room; the place of later writes is left as it was.
bool WriteToFileAt(int file, int64_t position, const void* data, size_t length);
// Writes what the system holds of the file through to the disk.
bool SyncToDisk(int file);
bool CloseFile(int file);

// Moves `from` over `to`, replacing the file that `to` names, if any.
bool MoveOver(const char* from, const char* to, char* reason, size_t reasonSize);

// Moves `from` to `to` only where nothing of that name exists, in one step
// that never replaces a file, even one made at that moment by another.
bool MoveToNewName(const char* from, const char* to, char* reason, size_t reasonSize);

// Removes the file `path` names, quietly.
void RemoveFile(const char* path);

// The system's words for error number `error` into `reason`, or "write
// failed" when it gave none.
void SetReason(char* reason, size_t reasonSize, int error);

// ---- Signals

// A write to a pipe whose reader has gone away, and a write past the
// file-size limit (ulimit -f), fail like any other write instead of ending
// the process (POSIX systems; nothing elsewhere).
void IgnoreBrokenPipe();
void IgnoreFileSizeLimit();

// While a temporary file is created, moved or removed, and its name
// changes, a signal waits: it never finds a file made but not yet named,
// nor removes a name that has just become the user's file. The first hold
// installs the handlers of every signal whose default is to end the
// process (Ctrl-C, kill, a closed terminal or console window, a time
// limit); a signal the process was started ignoring stays ignored.
void HoldSignals();
void ReleaseSignals();

// The temporary file `name` is this run's: a signal removes it, and the
// process then ends by that signal. Called with signals held, right after
// the file is created; `name` must stay as it is until KeepOnSignal.
void RemoveOnSignal(const char* name);
// The temporary file is no longer this run's: moved to its name, or gone.
void KeepOnSignal();

// ---- The console

// Writes `text`, which holds Japanese as Shift_JIS (code page 932), to
// `stream`: as those bytes, except to a terminal, where it is shown in the
// terminal's own encoding (POSIX: the locale's character set, through
// iconv; Windows: a console is written in UTF-16), and as the bytes again
// where that can't be done. A stream that is no terminal costs no locale
// work at all. False when the write failed.
bool PutShiftJis(std::FILE* stream, const char* text);

// Windows only: `text`, code page 932, as UTF-16 into `out` of `outSize`
// units; the units written, 0 when the text is no valid code page 932 or
// does not fit.
int ShiftJisToUtf16(const char* text, wchar_t* out, int outSize);

// A program that Explorer started, for an image dropped onto it or a double
// click, has a console window of its own, which closes the moment the
// program ends. Only then does it end by waiting for Enter, so that its
// report can be read: when it is the only process on its console and
// standard input is that console. A console shared with a shell, a
// redirected stream or no console at all never waits.
inline bool PausesBeforeExit(unsigned long processesOnConsole, bool inputIsConsole) {
  return processesOnConsole == 1 && inputIsConsole;
}

// Whether this process has such a window (Windows; false elsewhere).
bool HasConsoleWindowOfItsOwn();

// Writes ASCII `text` to the console window itself, never to standard
// output or standard error; nothing where there is no console.
void TellConsoleWindow(const char* text);

// "Press Enter to close this window." on the console window, then waits
// for Enter, or for the window to be closed.
void WaitForEnter();
