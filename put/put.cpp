#include "put.h"

#include <cstdio>

#include "console.h"
#include "copy.h"
#include "d88_image.h"
#include "exit_status.h"
#include "plan.h"

namespace {

int Put(int argc, char** argv, bool) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: %s [d88file] [newfile]\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "d88put");
    return kExitUsageOrUnreadable;
  }
  const char* imagePath = argv[1];
  const char* newPath = argv[2];
  // NEW is the job: a reader of standard output that has gone away, or the
  // file-size limit, must not end the run half-way.
  IgnoreBrokenPipe();
  IgnoreFileSizeLimit();
  Console console;
  D88Image source; // opened once, never written
  PutPlan plan;
  int status = source.Open(imagePath) ? PlanPut(source, imagePath, newPath, plan, console)
                                      : ImageUnreadable(console);
  if (status == kExitSuccess) {
    VisitFileNames(plan.recipe, [&](int32_t, const Stretch&, int32_t, const char* name) {
      console.Print("putting ... %s\n", name);
    });
    status = WriteCopy(source, newPath, plan, console);
  }
  source.Open(nullptr);
  if (!console.Finish() && status == kExitSuccess) {
    return kExitIncomplete;
  }
  return status;
}

} // namespace

int RunD88Put(int argc, char** argv) {
  return RunWithWindowPause(Put, argc, argv);
}
