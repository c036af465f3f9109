#include "image_file.h"

#include <cerrno>
#include <cstring>

#include "console.h"
#include "recognition.h"

const char* ReadFailureText(int error) {
  if (error == kWalkBudgetSpent) {
    return "walking its tracks takes more work than any dumped disk needs";
  }
  return error != 0 ? std::strerror(error) : "read error";
}

void ReportUnreadableImage(Console& console, const char* program, const char* path, bool opening,
                           int error) {
  console.ReportShiftJis(kOpenFailedMessage);
  console.Report("%s: can't %s %s: %s\n", program, opening ? "open" : "read",
                 ShownName(path).c_str(), ReadFailureText(error));
}

bool OpenImage(D88Image& image, const char* path, Console& console, const char* program) {
  errno = 0;
  if (image.Open(path)) {
    return true;
  }
  // A read that fails while the disks are indexed is a failing drive,
  // unless it only shows that the name is a folder.
  const int error = image.ReadErrors() > 0 ? image.LastReadError() : errno;
  const bool opening = image.ReadErrors() == 0 || error == EISDIR;
  ReportUnreadableImage(console, program, path, opening, error != 0 ? error : EIO);
  return false;
}
