#include "console.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform.h"

Console::Console(bool lineByLine) : eachLine(lineByLine) {
  std::clearerr(stdout);
}

void Console::Check(bool failed) {
  if (failed && !outputFailed) {
    outputFailed = true;
    outputError = errno;
  }
}

void Console::EndLine() {
  if (eachLine) {
    errno = 0;
    Check(std::fflush(stdout) != 0);
  }
}

void Console::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errno = 0;
  Check(std::vprintf(format, args) < 0);
  va_end(args);
  EndLine();
}

void Console::Report(const char* format, ...) {
  errno = 0;
  Check(std::fflush(stdout) != 0);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void Console::PrintShiftJis(const char* text) {
  errno = 0;
  Check(!PutShiftJis(stdout, text));
  EndLine();
}

void Console::ReportShiftJis(const char* text) {
  errno = 0;
  Check(std::fflush(stdout) != 0);
  PutShiftJis(stderr, text);
}

bool Console::Finish() {
  errno = 0;
  Check(std::fflush(stdout) != 0);
  Check(std::ferror(stdout) != 0);
  if (!outputFailed) {
    return true;
  }
  std::fprintf(stderr, "standard output: could not be written: %s\n",
               outputError != 0 ? std::strerror(outputError) : "write error");
  return false;
}

int RunWithWindowPause(int (*work)(int argc, char** argv, bool ownWindow), int argc, char** argv) {
  const bool ownWindow = HasConsoleWindowOfItsOwn();
  const int status = work(argc, argv, ownWindow);
  if (ownWindow) {
    WaitForEnter();
  }
  return status;
}
