// The files the programs write whole (d88put's copy, d88merge's and
// d88conv's new image): each is a new file, written through a temporary
// file, and made only where nothing of its name exists, so that a pair of
// names given the wrong way round never costs the user a dump.
#pragma once

#include <cstdint>
#include <vector>

#include "console.h"
#include "d88_image.h"
#include "identity.h"
#include "temporary_file.h"

namespace d88 {

// True when nothing of `path`'s name exists. Otherwise says why, as
// "PROGRAM: NEW is the image itself, which is never changed" for the
// image, "PROGRAM: NEW is OTHERS" for one of `others` (the files being put
// back, say), or "PROGRAM: NEW: exists already; PROGRAM writes only a new
// file, never over one" (the system's reason where it can't be told).
bool NameIsFree(const char* program, const char* path, const FileIdentity& image, Console& console,
                const std::vector<FileIdentity>& others = {}, const char* othersAre = "");

// "PROGRAM: NEW: not written: WHY", of a file that was to be written.
void ReportNotWritten(Console& console, const char* program, const char* path, const char* why);

// How a copy of the image ended.
enum class CopyEnd { Copied, ReadFailed, WriteFailed };

// Writes every byte of the open image, in order, to `copy`, each chunk
// handed to edit(chunk, position, length) before it is written. Through a
// fixed buffer, however many disks the image holds.
template <typename Edit> CopyEnd CopyImage(D88Image& image, TemporaryFile& copy, Edit edit) {
  std::vector<uint8_t> chunk(65536);
  const int32_t errorsBefore = image.ReadErrors();
  int64_t at = 0;
  int32_t got = 0;
  while ((got = image.ReadInOrder(chunk.data(), static_cast<int32_t>(chunk.size()), at == 0)) > 0) {
    edit(chunk.data(), at, got);
    if (!copy.Write(chunk.data(), static_cast<size_t>(got))) {
      return CopyEnd::WriteFailed;
    }
    at += got;
  }
  return image.ReadErrors() > errorsBefore ? CopyEnd::ReadFailed : CopyEnd::Copied;
}

} // namespace d88
