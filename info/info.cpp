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
#include <cstring>
#include <filesystem>

#include "console.h"
#include "d88_image.h"
#include "exit_status.h"
#include "image_file.h"
#include "listing.h"
#include "platform.h"
#include "renderers.h"

namespace {

// The file's size in bytes, also of 2 GiB and more; -1 when it can't be
// told, with the reason in errno.
int64_t FileSize(const char* path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(std::filesystem::u8path(path), error);
  if (error) {
    errno = error.value();
    return -1;
  }
  return static_cast<int64_t>(size);
}

// Lists the open image in `form`; false, with the system's error number in
// `error`, when a read of it failed. The listing ends at a failed read:
// what follows would describe bytes that were never read.
template <typename Form> bool Describe(D88Image& image, const char* path, Form& form, int& error) {
  errno = 0;
  const int64_t fileSize = FileSize(path);
  if (fileSize < 0) {
    error = errno;
    return false;
  }
  const int32_t disks = image.DiskCount();
  ImageListing listing(image, fileSize);
  std::string notD88;
  const bool d88 = listing.LooksLikeD88(notD88);
  error = listing.ReadError();
  if (listing.ReadFailed()) {
    return false;
  }
  if (!d88) {
    form.NotD88(path, fileSize, notD88);
    return true;
  }
  form.Start(path, fileSize, disks);
  DiskListing disk;
  bool read = true;
  for (int32_t index = 0; index < disks && read; ++index) {
    read = listing.DescribeDisk(index, form.TracksWanted(), disk);
    form.Disk(disk);
  }
  std::vector<Warning> tail;
  read = read && listing.DescribeUnreadTail(tail);
  form.Warnings(tail);
  read = read && form.Finish(listing);
  error = listing.ReadError();
  return read;
}

int Info(int argc, char** argv, bool) {
  const bool json = argc == 3 && std::strcmp(argv[1], "--json") == 0;
  IgnoreFileSizeLimit();
  if (argc != 2 && !json) {
    std::fprintf(stderr, "Usage: %s IMAGE.d88\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "d88info");
    return kExitUsageOrUnreadable;
  }
  const char* path = argv[argc - 1];
  Console console;
  D88Image image;
  errno = 0;
  const bool opened = image.Open(path);
  if (!opened && image.ReadErrors() == 0) {
    std::fprintf(stderr, "d88info: can't open %s: %s\n", ShownName(path).c_str(),
                 errno != 0 ? std::strerror(errno) : "not a readable file");
    return kExitUsageOrUnreadable;
  }
  int error = image.LastReadError();
  bool described = false;
  if (opened && json) {
    JsonListing form(console);
    described = Describe(image, path, form, error);
  } else if (opened) {
    TextListing form(console);
    described = Describe(image, path, form, error);
  }
  if (!described) {
    console.Report("d88info: can't read %s: %s\n", ShownName(path).c_str(), ReadFailureText(error));
  }
  image.Open(nullptr);
  // A size limit on standard output is a failed write like any other; a
  // reader that has gone away ends the listing quietly, as in `| head`.
  const bool reported = console.Finish();
  return described && reported ? kExitSuccess : kExitUsageOrUnreadable;
}

} // namespace

int RunD88Info(int argc, char** argv) {
  return RunWithWindowPause(Info, argc, argv);
}
