/*
 * Prints help or version text and turns the final flush's outcome into the exit status, separate
 * from whether the command line was answered.
 */
#include "program_help.h"

#include <cstdio>
#include <cstring>

#include "exit_status.h"

namespace {

int Flushed() {
  // Buffered text may fail only at the flush; ferror also catches an earlier failed print.
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitSuccess : kExitUsageOrUnreadable;
}

} // namespace

int TellUse(const char* usage, const char* program, const char* help) {
  std::printf(usage, program);
  // Only `usage` is a format; a percent sign in `help` prints as it is.
  std::printf("\n%s", help);
  return Flushed();
}

int TellVersion(const char* name) {
  std::printf("%s %s\n", name, kVersion);
  return Flushed();
}

bool AnswersHelpOrVersion(int argc, char** argv, const char* name, const char* usage,
                          const char* help, int& status) {
  if (argc != 2) {
    return false;
  }
  if (std::strcmp(argv[1], "--help") == 0) {
    // argv[0] can be null, and must not reach the format's %s.
    status = TellUse(usage, argv[0] != nullptr ? argv[0] : name, help);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    status = TellVersion(name);
    return true;
  }
  return false;
}
