// The open image as a file: which file it is, so that no program ever
// writes over it, and why a read of it failed.
#pragma once

#include "d88_image.h"
#include "platform.h"

// Taken from the open file itself, not from its name; unknown when no image
// is open or the system can't tell.
inline FileIdentity IdentityOfImage(const D88Image& image) {
  return image.File() != nullptr ? IdentityOfStream(image.File()) : FileIdentity();
}

// A failed read's reason in words, from LastReadError(): the system's, or
// that the run has walked as much as any dumped disk could need.
const char* ReadFailureText(int error);

class Console;

// Tells that the image at `path` can't be opened (`opening`) or read: the
// Shift_JIS line d88cut has always written, then the same in English with
// the reason, as "d88cut: can't open NAME: REASON". `error` is the system's
// error number, or LastReadError() when a read failed.
void ReportUnreadableImage(Console& console, const char* program, const char* path, bool opening,
                           int error);

// Opens `path` into `image`; on failure reports it, as above, and returns
// false.
bool OpenImage(D88Image& image, const char* path, Console& console, const char* program);
