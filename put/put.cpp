#include "put.h"

#include <cstdio>

#include "console.h"
#include "copy.h"
#include "d88_image.h"
#include "exit_status.h"
#include "image_file.h"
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
  // Each line of the report is out as soon as it is made: a signal that
  // ends the run loses none of them.
  Console console(true);
  D88Image source; // opened once, never written
  PutPlan plan(imagePath, newPath);
  int status = OpenImage(source, imagePath, console, "d88put") ? PlanPut(source, plan, console)
                                                               : kExitUsageOrUnreadable;
  if (status == kExitSuccess) {
    VisitFileNames(plan.recipe, [&](int32_t, const Stretch&, int32_t, const char* name) {
      console.Print("putting ... %s\n", name);
    });
    status = WriteCopy(source, plan, console);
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
