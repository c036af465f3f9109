// The image a program was given, opened: which file it is, so that no
// program ever writes over it, which format it is in, and why it could not
// be opened or read. A file of another format than D88 is decoded into a
// D88 in memory, which the reader then reads as it reads a D88 file.
#pragma once

#include <cstdint>
#include <string>

#include "console.h"
#include "d88_image.h"
#include "flux.h"
#include "formats.h"
#include "identity.h"

namespace d88 {

// What was opened.
struct OpenedImage {
  FileIdentity identity; // of the file given, as it was opened
  std::string format;    // as the listing names it: "D88", "IMD", ...
  bool keepsReadStatus = true;
  bool decoded = false;   // the reader reads a D88 made in memory from the file
  int64_t imageSize = -1; // of the D88 the reader reads: the file's, or the one made
  bool fromFlux = false;  // a flux capture, whose decode found what `flux` says
  FluxReport flux;
};

// How a program opens its image.
struct ImageOpening {
  const char* program;             // "d88cut", for the messages
  const char* firstLine = nullptr; // Shift_JIS text of the program's own, before a failure
  // A flat image's geometry, for a size the table of sizes does not know.
  const FlatGeometry* geometry = nullptr;
};

// A failed read's reason in words, from LastReadError(): the system's, or
// that the run has walked as much as any dumped disk could need.
const char* ReadFailureText(int error);

// Tells that the image at `path` can't be opened (`opening`) or read, as
// "PROGRAM: can't open NAME: REASON", after the opening's first line.
// `error` is the system's error number, or LastReadError() when a read
// failed.
void ReportUnreadableImage(Console& console, const ImageOpening& how, const char* path,
                           bool opening, int error);

// Opens `path` into `image`: a D88 file as it is (a file of no format the
// programs read too, as a damaged D88), any other format decoded. On
// failure, reports it, as above, with the decoder's reason for a file that
// is not whole or not what its header says, and returns false.
bool OpenImage(D88Image& image, const char* path, OpenedImage& opened, Console& console,
               const ImageOpening& how);

// Whether the opened image is a disk image at all: any decoded one is; one
// read as a D88 is when LooksLikeD88 says so. False with `why` in words, or
// when a read of it failed (ReadErrors() tells).
bool IsDiskImage(D88Image& image, const OpenedImage& opened, std::string& why);

// The words for a file that is no disk image the programs read: "NAME: N
// bytes, not a disk image the programs read, so OUTCOME: WHY. They read
// ...", with no ", so OUTCOME" for a null `outcome`.
std::string NotAnImageLine(const char* path, int64_t size, const std::string& why,
                           const char* outcome);

// Tells why IsDiskImage said no: that the image can't be read where a read
// of it failed (and returns true), else its not-an-image line, after the
// program's name.
bool ReportNotAnImage(Console& console, const ImageOpening& how, const char* path,
                      const D88Image& image, const OpenedImage& opened, const std::string& why,
                      const char* outcome);

} // namespace d88
