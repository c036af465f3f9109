// Files created new, written in a few large pieces, and moved to their
// names: the calls that every output of the programs is written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d88 {

long ProcessId();

// Whether `ch` ends a folder's part of a path ("/"; on Windows also "\"
// and a drive's ":").
bool IsPathSeparator(char ch);

// Where the last name of `path` starts: after its last separator, 0 for a
// name alone. What comes before it is the folder's part.
size_t NameStart(const char* path);

// The folder part of `path`, up to its last separator: "" for a name alone.
std::string FolderOf(const char* path);

// Creates `path` for writing only if nothing of that name exists, so that
// no other file is ever opened: the system's descriptor of it, or -1 with
// the reason in errno. The programs write each file in a few large pieces,
// through these calls: a stream's buffer would only copy them once more.
int CreateNewFile(const char* path);
// Writes all `length` bytes; false, with the reason in errno, when the
// system took fewer (a full disk, the file-size limit).
bool WriteAll(int file, const void* data, size_t length);
// Writes `length` bytes at `position` of the file, where earlier writes
// left room; the place of later writes is left as it was.
bool WriteAllAt(int file, int64_t position, const void* data, size_t length);
// Writes what the system holds of the file through to the disk.
bool SyncToDisk(int file);
bool CloseFile(int file);

// Moves `from` over `to`, replacing the file that `to` names, if any.
bool MoveOver(const char* from, const char* to, char* reason, size_t reasonSize);

// Moves `from` to `to` only where nothing of that name exists, in one step
// that never replaces a file, even one made at that moment by another.
bool MoveToNewName(const char* from, const char* to, char* reason, size_t reasonSize);

// The names in folder `folder` (not "." and ".."), in no set order: false,
// with the system's error number in `error`, when it can't be listed.
bool NamesInFolder(const char* folder, std::vector<std::string>& names, int& error);

// Removes the file `path` names, quietly.
void RemoveFile(const char* path);

// The system's words for error number `error` into `reason`, or "write
// failed" when it gave none.
void SetReason(char* reason, size_t reasonSize, int error);

} // namespace d88
