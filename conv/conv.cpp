// d88conv's command line and its one job: the image read as every program
// reads it, copied to a new file, read back, then given NEW's name.
#include "conv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "d88_image.h"
#include "exit_status.h"
#include "formats.h"
#include "new_file.h"
#include "open_image.h"
#include "program.h"
#include "signals.h"
#include "temporary_file.h"

namespace d88 {

namespace {

const char kUsage[] = "Usage: %s [--geometry C,S,SEC,BYTES] IMAGE NEW.d88\n";
const char kHelp[] =
    "Writes IMAGE as a D88 image, NEW.d88: a D88 file as it is, any other image the programs\n"
    "read (IMD, DIM, FDI, flat sector images such as .2d and .hdm, flux captures: SCP, HFE,\n"
    "KryoFlux stream files) as the D88 that d88cut, d88info, d88put and d88merge read from it.\n"
    "IMAGE is never changed; NEW.d88 must be a new name, and is written only when it reads\n"
    "back as the image.\n"
    "\n"
    "  --geometry C,S,SEC,BYTES  IMAGE is a flat sector image of C cylinders, S sides, SEC\n"
    "                            sectors a track and BYTES bytes a sector (for a size the\n"
    "                            programs do not know)\n"
    "  --help, -h                this text\n"
    "  --version                 the version\n"
    "\n"
    "Exit status: 0 NEW.d88 written; 1 a usage error, or an image that can't be opened or read;\n"
    "2 NEW.d88 refused or not written, and nothing of it left. See man d88conv.\n";

// What the command line asks for.
struct ConvRequest {
  const char* geometryText = nullptr;
  const char* imagePath = nullptr;
  const char* newPath = nullptr;
};

bool ParseArguments(int argc, char** argv, ConvRequest& request) {
  std::vector<const char*> paths;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (options && std::strcmp(arg, "--") == 0) {
      options = false;
    } else if (options && std::strcmp(arg, "--geometry") == 0 && request.geometryText == nullptr &&
               i + 1 < argc) {
      request.geometryText = argv[++i];
    } else if (options && arg[0] == '-' && arg[1] != '\0') {
      return false;
    } else {
      paths.push_back(arg);
    }
  }
  if (paths.size() != 2) {
    return false;
  }
  request.imagePath = paths[0];
  request.newPath = paths[1];
  return true;
}

// Whether the file at `path` holds exactly the bytes of the open image.
bool ReadsBackAsTheImage(D88Image& image, const char* path, std::string& why) {
  std::FILE* in = std::fopen(path, "rb");
  if (in == nullptr) {
    why = std::string("the new image could not be read back: ") + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> expected(65536), got(65536);
  bool same = true;
  int64_t at = 0;
  int32_t length = 0;
  while (same && (length = image.ReadInOrder(expected.data(), static_cast<int32_t>(expected.size()),
                                             at == 0)) > 0) {
    same =
        std::fread(got.data(), 1, static_cast<size_t>(length), in) == static_cast<size_t>(length) &&
        std::memcmp(expected.data(), got.data(), static_cast<size_t>(length)) == 0;
    at += length;
  }
  same = same && std::fgetc(in) == EOF && std::ferror(in) == 0 && image.ReadErrors() == 0;
  std::fclose(in);
  if (!same) {
    why = "read back, the new image does not hold the image's bytes";
  }
  return same;
}

int Convert(const ConvRequest& request, const FlatGeometry* geometry, Console& console) {
  D88Image image; // opened once, never written
  OpenedImage opened;
  const ImageOpening how = {"d88conv", nullptr, geometry};
  if (!OpenImage(image, request.imagePath, opened, console, how)) {
    return kExitUsageOrUnreadable;
  }
  std::string why;
  if (!IsDiskImage(image, opened, why)) {
    ReportNotAnImage(console, how, request.imagePath, image, opened, why, "nothing is written");
    return kExitUsageOrUnreadable;
  }
  if (!NameIsFree("d88conv", request.newPath, opened.identity, console)) {
    return kExitIncomplete;
  }
  const ShownName newName(request.newPath);
  TemporaryFile copy;
  if (!copy.Create(request.newPath)) {
    ReportNotWritten(console, "d88conv", request.newPath, copy.Reason());
    return kExitIncomplete;
  }
  const CopyEnd copied = CopyImage(image, copy, [](uint8_t*, int64_t, int32_t) {});
  if (copied == CopyEnd::ReadFailed) {
    ReportUnreadableImage(console, how, request.imagePath, false, image.LastReadError());
    return kExitUsageOrUnreadable;
  }
  // On the disk before it is read back: what is read back is what stays.
  if (copied == CopyEnd::WriteFailed || !copy.Sync() || !copy.Close()) {
    ReportNotWritten(console, "d88conv", request.newPath, copy.Reason());
    return kExitIncomplete;
  }
  if (!ReadsBackAsTheImage(image, copy.TemporaryName(), why)) {
    ReportNotWritten(console, "d88conv", request.newPath, why.c_str());
    return kExitIncomplete;
  }
  if (!copy.CommitAsNew()) {
    ReportNotWritten(console, "d88conv", request.newPath, copy.Reason());
    return kExitIncomplete;
  }
  const int32_t disks = image.DiskCount();
  console.Print("%s: %d disk%s, %lld bytes, from %s (%s)\n", newName.c_str(),
                static_cast<int>(disks), disks == 1 ? "" : "s",
                static_cast<long long>(opened.imageSize), ShownName(request.imagePath).c_str(),
                opened.format.c_str());
  return kExitSuccess;
}

int Conv(const Invocation& call) {
  int helped = kExitSuccess;
  if (AnswersHelpOrVersion(call, kUsage, kHelp, helped)) {
    return helped;
  }
  ConvRequest request;
  if (!ParseArguments(call.argc, call.argv, request)) {
    std::fprintf(stderr, kUsage, call.name);
    return kExitUsageOrUnreadable;
  }
  FlatGeometry geometry;
  std::string why;
  if (request.geometryText != nullptr && !ParseGeometry(request.geometryText, geometry, why)) {
    std::fprintf(stderr, "d88conv: --geometry %s: %s\n", ShownName(request.geometryText).c_str(),
                 why.c_str());
    return kExitUsageOrUnreadable;
  }
  // NEW is the job: a reader of standard output that has gone away, or the
  // file-size limit, must not end the run half-way.
  IgnoreBrokenPipe();
  IgnoreFileSizeLimit();
  Console console(true);
  const int status =
      Convert(request, request.geometryText != nullptr ? &geometry : nullptr, console);
  return FinishRun(console, status, kExitIncomplete);
}

} // namespace

int RunD88Conv(int argc, char** argv) {
  return RunProgram("d88conv", Conv, argc, argv);
}

} // namespace d88
