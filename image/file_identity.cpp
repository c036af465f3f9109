#include "file_identity.h"

#include <cerrno>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.index == b.index;
}

#ifdef _WIN32
namespace {

FileIdentity IdentityOfHandle(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION information;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information)) {
    return identity;
  }
  identity.known = true;
  const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
  identity.regular =
      GetFileType(handle) == FILE_TYPE_DISK && (information.dwFileAttributes & notPlain) == 0;
  identity.device = information.dwVolumeSerialNumber;
  identity.index = (uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  return identity;
}

} // namespace

int ErrnoOfWindowsError(unsigned long error) {
  switch (error) {
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
    return EACCES;
  case ERROR_FILENAME_EXCED_RANGE:
    return ENAMETOOLONG;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  default:
    return EIO;
  }
}

FileIdentity IdentityOfStream(std::FILE* stream) {
  return IdentityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

FileIdentity IdentityOfName(const char* path, int& error) {
  // No access is asked for: only what the file is, even when another
  // program holds it open. A link is opened as itself.
  const HANDLE handle = CreateFileA(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ErrnoOfWindowsError(GetLastError());
    return FileIdentity();
  }
  const FileIdentity identity = IdentityOfHandle(handle);
  CloseHandle(handle);
  error = identity.known ? 0 : EIO;
  return identity;
}
#else
namespace {

FileIdentity IdentityOf(const struct stat& status) {
  FileIdentity identity;
  identity.known = true;
  identity.regular = S_ISREG(status.st_mode);
  identity.device = static_cast<uint64_t>(status.st_dev);
  identity.index = static_cast<uint64_t>(status.st_ino);
  return identity;
}

} // namespace

FileIdentity IdentityOfStream(std::FILE* stream) {
  struct stat status;
  if (fstat(fileno(stream), &status) != 0) {
    return FileIdentity();
  }
  return IdentityOf(status);
}

FileIdentity IdentityOfName(const char* path, int& error) {
  struct stat status;
  if (lstat(path, &status) != 0) {
    error = errno;
    return FileIdentity();
  }
  error = 0;
  return IdentityOf(status);
}
#endif
