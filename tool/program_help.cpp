#include "program_help.h"

#include <cstdio>

#include "exit_status.h"

namespace {

int Flushed() {
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitSuccess : kExitUsageOrUnreadable;
}

} // namespace

int TellUse(const char* usage, const char* program, const char* help) {
  std::printf(usage, program);
  std::printf("\n%s", help);
  return Flushed();
}

int TellVersion(const char* name) {
  std::printf("%s %s\n", name, kVersion);
  return Flushed();
}
