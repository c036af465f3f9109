// d88info: tells what a D88 image holds: its disks with their names and
// media types, which of them d88cut cuts, the sector IDs of every present
// track, and whatever would make d88cut fail or read wrong data. What it
// prints is bounded, however hostile the image: a track that another of
// its disk's tracks already listed is one line, a track's list of IDs and
// of marked sectors stops after a fixed number, and past a fixed total
// only the disks' own lines go on.
#include "info.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "d88_image.h"
#include "exit_status.h"
#include "listing.h"
#include "open_image.h"
#include "program.h"
#include "renderers.h"
#include "signals.h"

namespace d88 {

namespace {

const char kUsage[] = "Usage: %s [--json] [--disk N] IMAGE.d88\n";
const char kHelp[] =
    "Lists what a D88 floppy-disk image holds: its disks, the sector IDs of every track, the\n"
    "sectors that are not plain, and whatever would make d88cut fail or read wrong data.\n"
    "IMAGE.d88 may be any image the programs read: D88, IMD, DIM, FDI, a flat sector image, or\n"
    "a flux capture (SCP, HFE, KryoFlux stream files).\n"
    "\n"
    "  --json     the same as one JSON document, for scripts\n"
    "  --disk N   only disk N of the image (0 is the first)\n"
    "  --help, -h this text\n"
    "  --version  the version\n"
    "\n"
    "Exit status: 0 listed; 1 a usage error, an image that can't be opened or read, or a\n"
    "standard output that can't be written. See man d88info.\n";

// What the command line asks for.
struct InfoRequest {
  bool json = false;
  int32_t disk = -1; // -1: every disk
  const char* path = nullptr;
};

// False for a command line d88info does not take.
bool ParseArguments(int argc, char** argv, InfoRequest& request) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--json") == 0 && !request.json) {
      request.json = true;
    } else if (std::strcmp(arg, "--disk") == 0 && request.disk < 0 && i + 1 < argc) {
      char* end = nullptr;
      errno = 0;
      const long disk = std::strtol(argv[++i], &end, 10);
      if (errno != 0 || end == argv[i] || *end != '\0' || disk < 0 || disk >= kMaxDisks) {
        return false;
      }
      request.disk = static_cast<int32_t>(disk);
    } else if (request.path == nullptr && (arg[0] != '-' || arg[1] == '\0')) {
      request.path = arg;
    } else {
      return false;
    }
  }
  return request.path != nullptr;
}

// What a listing found, for the line that ends a window of its own.
struct ListingSummary {
  bool diskImage = false; // a disk image the programs read
  int32_t known = -1;     // the disk d88cut cuts, -1 for none
  DiskKind kind = DiskKind::Unknown;
  int32_t warnings = 0; // warnings listed
};

int32_t WarningsOf(const DiskListing& disk) {
  size_t count = disk.warnings.size();
  for (const TrackListing& track : disk.tracks) {
    count += track.warnings.size();
  }
  return static_cast<int32_t>(count);
}

// Lists the open image in `form`, every disk or only `only`, and sums it
// up in `summary`; false, with the system's error number in `error`, when
// a read of it failed. The listing ends at a failed read: what follows
// would describe bytes that were never read.
template <typename Form>
bool Describe(D88Image& image, const char* path, const OpenedImage& opened, int32_t only,
              Form& form, int& error, ListingSummary& summary) {
  if (opened.imageSize < 0) {
    error = EIO;
    return false;
  }
  const int32_t disks = image.DiskCount();
  ImageListing listing(image, opened.imageSize);
  std::string notD88;
  const bool d88 = listing.Known().index >= 0 || IsDiskImage(image, opened, notD88);
  error = listing.ReadError();
  if (listing.ReadFailed()) {
    return false;
  }
  if (!d88) {
    form.NotAnImage(path, opened.identity.size, notD88);
    return true;
  }
  summary.diskImage = true;
  summary.known = listing.Known().index;
  summary.kind = listing.Known().kind;
  form.Start(path, opened, disks);
  DiskListing disk;
  bool read = true;
  for (int32_t index = 0; index < disks && read; ++index) {
    if (only < 0 || index == only) {
      read = listing.DescribeDisk(index, form.TracksWanted(), disk);
      form.Disk(disk);
      summary.warnings += WarningsOf(disk);
    }
  }
  std::vector<Warning> tail;
  read = read && (only >= 0 && only != disks - 1 ? true : listing.DescribeUnreadTail(tail));
  form.Warnings(tail);
  summary.warnings += static_cast<int32_t>(tail.size());
  read = read && form.Finish(listing);
  error = listing.ReadError();
  return read;
}

// The line that ends a window of its own, after the listing.
void TellInfoOutcome(const Invocation& call, bool listed, const ListingSummary& summary) {
  if (!call.ownWindow) {
    return;
  }
  char line[300];
  if (!listed) {
    std::snprintf(line, sizeof line,
                  "Not listed whole: a read of the image failed (the line above says why).");
  } else if (!summary.diskImage) {
    std::snprintf(line, sizeof line,
                  "Not listed: this file is no disk image the programs read (the line above "
                  "says why).");
  } else if (summary.known >= 0) {
    std::snprintf(line, sizeof line, "Listed: disk %d is the %s disk, the one d88cut cuts%s",
                  static_cast<int>(summary.known), KindWord(summary.kind, "unknown"),
                  summary.warnings > 0 ? "; see the warnings above." : ".");
  } else {
    std::snprintf(line, sizeof line, "Listed: no disk of this image is one that d88cut cuts%s",
                  summary.warnings > 0 ? "; see the warnings above." : ".");
  }
  TellWindowOutcome(call, line);
}

int Info(const Invocation& call) {
  int helped = kExitSuccess;
  if (AnswersHelpOrVersion(call, kUsage, kHelp, helped)) {
    return helped;
  }
  InfoRequest request;
  IgnoreFileSizeLimit();
  if (!ParseArguments(call.argc, call.argv, request)) {
    std::fprintf(stderr, kUsage, call.name);
    TellWindowOutcome(call, "To use d88info from Explorer, drop one disk image onto d88info.exe: "
                            "it lists what the image holds.");
    return kExitUsageOrUnreadable;
  }
  const char* path = request.path;
  Console console;
  D88Image image;
  OpenedImage opened;
  if (!OpenImage(image, path, opened, console, {call.name})) {
    TellWindowOutcome(call, "Not listed: the image could not be opened (the line above says why).");
    return kExitUsageOrUnreadable;
  }
  if (request.disk >= image.DiskCount()) {
    std::fprintf(stderr, "d88info: %s holds %d disk%s: there is no disk %d\n",
                 ShownName(path).c_str(), static_cast<int>(image.DiskCount()),
                 image.DiskCount() == 1 ? "" : "s", static_cast<int>(request.disk));
    return kExitUsageOrUnreadable;
  }
  int error = 0;
  bool described = false;
  ListingSummary summary;
  if (request.json) {
    JsonListing form(console);
    described = Describe(image, path, opened, request.disk, form, error, summary);
  } else {
    TextListing form(console);
    described = Describe(image, path, opened, request.disk, form, error, summary);
  }
  if (!described) {
    ReportUnreadableImage(console, {call.name}, path, false, error);
  }
  image.Close();
  // A size limit on standard output is a failed write like any other; a
  // reader that has gone away ends the listing quietly, as in `| head`.
  const int status =
      FinishRun(console, described ? kExitSuccess : kExitUsageOrUnreadable, kExitUsageOrUnreadable);
  TellInfoOutcome(call, described, summary);
  return status;
}

} // namespace

int RunD88Info(int argc, char** argv) {
  return RunProgram("d88info", Info, argc, argv);
}

} // namespace d88
