// A new file's name checked before anything is written to it.
#include "new_file.h"

#include <cerrno>
#include <cstring>

namespace d88 {

bool NameIsFree(const char* program, const char* path, const FileIdentity& image, Console& console,
                const std::vector<FileIdentity>& others, const char* othersAre) {
  int error = 0;
  const FileIdentity target = IdentityOfName(path, error);
  if (!target.known && (error == ENOENT || error == ENOTDIR)) {
    return true; // nothing there; creating the file tells why it can't be
  }
  const ShownName shown(path);
  bool other = false;
  for (const FileIdentity& file : others) {
    other = other || SameFile(target, file);
  }
  if (SameFile(target, image)) {
    console.Report("%s: %s is the image itself, which is never changed\n", program, shown.c_str());
  } else if (other) {
    console.Report("%s: %s is %s\n", program, shown.c_str(), othersAre);
  } else {
    console.Report(
        "%s: %s: %s; %s writes only a new file, never over one\n", program, shown.c_str(),
        target.known ? "exists already" : std::strerror(error != 0 ? error : EIO), program);
  }
  return false;
}

void ReportNotWritten(Console& console, const char* program, const char* path, const char* why) {
  console.Report("%s: %s: not written: %s\n", program, ShownName(path).c_str(), why);
}

} // namespace d88
