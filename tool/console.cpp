#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The reason of the first failed write to standard output; once a write has
// failed, the stream may drop what it held, so a later flush can't tell.
bool outputFailed = false;
int outputError = 0;

void CheckOutput(bool failed) {
  if (failed && !outputFailed) {
    outputFailed = true;
    outputError = errno;
  }
}

} // namespace

void IgnoreBrokenPipe() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errno = 0;
  CheckOutput(std::vprintf(format, args) < 0);
  va_end(args);
}

void PrintText(const char* text) {
  errno = 0;
  CheckOutput(std::fputs(text, stdout) < 0);
}

void ReportProblem(const char* format, ...) {
  errno = 0;
  CheckOutput(std::fflush(stdout) != 0);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

bool FinishStandardOutput() {
  errno = 0;
  CheckOutput(std::fflush(stdout) != 0);
  CheckOutput(std::ferror(stdout) != 0);
  if (!outputFailed) {
    return true;
  }
  std::fprintf(stderr, "standard output: could not be written: %s\n",
               outputError != 0 ? std::strerror(outputError) : "write error");
  return false;
}
