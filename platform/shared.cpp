// What the platform interface says the same way on every system.
#include <cstdio>
#include <cstring>

#include "files.h"

namespace d88 {

void SetReason(char* reason, size_t reasonSize, int error) {
  std::snprintf(reason, reasonSize, "%s", error != 0 ? std::strerror(error) : "write failed");
}

std::string FolderOf(const char* path) {
  return std::string(path, NameStart(path));
}

size_t NameStart(const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (IsPathSeparator(path[i])) {
      start = i + 1;
    }
  }
  return start;
}

} // namespace d88
