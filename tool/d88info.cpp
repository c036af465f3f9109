// d88info: tells what a D88 image holds: its disks with their names and
// media types, whether one of them is a disk that d88cut knows, the sector
// IDs of every present track, and whatever would make d88cut fail or read
// wrong data.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "console.h"
#include "d88_image.h"
#include "recognition.h"
#include "sector_marks.h"
#include "stretches.h"

namespace {

constexpr int32_t kMaxHeaders = 65535; // the most a 16-bit sector count can say

D88Image Image;
SectorHeader Headers[kMaxHeaders];

const char* MediaName(int32_t mediaType) {
  switch (mediaType) {
  case kMedia2D:
    return " 2D";
  case kMedia2DD:
    return " 2DD";
  case kMedia2HD:
    return " 2HD";
  default:
    return "";
  }
}

const char* KindName(DiskKind kind) {
  switch (kind) {
  case DiskKind::Program:
    return "program disk";
  case DiskKind::User:
    return "user disk";
  case DiskKind::Unknown:
    break;
  }
  return "unknown disk";
}

// The name's bytes as the image holds them (often Shift_JIS), but for
// control bytes, which could break the line or drive the terminal.
std::string PrintableName(const char* name) {
  std::string out;
  for (const char* p = name; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string Id(const SectorHeader& h) {
  char text[32];
  std::snprintf(text, sizeof text, "C%d H%d R%d N%d", h.c, h.h, h.r, h.n);
  return text;
}

// "C4 H0 R1-16 N1" when the IDs differ only by R counting up by one;
// otherwise every ID in track order.
std::string IdList(const SectorHeader* headers, int32_t count) {
  bool runsOn = count > 1;
  for (int32_t i = 1; i < count && runsOn; ++i) {
    const SectorHeader& a = headers[i - 1];
    const SectorHeader& b = headers[i];
    runsOn = a.c == b.c && a.h == b.h && a.n == b.n && b.r == a.r + 1;
  }
  if (runsOn) {
    char text[48];
    std::snprintf(text, sizeof text, "C%d H%d R%d-%d N%d", headers[0].c, headers[0].h, headers[0].r,
                  headers[count - 1].r, headers[0].n);
    return text;
  }
  std::string list;
  for (int32_t i = 0; i < count; ++i) {
    list += (i > 0 ? ", " : "") + Id(headers[i]);
  }
  return list;
}

// Lists one present track as d88cut's sector search walks it, and warns of
// what stops that walk early.
void DescribeTrack(int32_t disk, int32_t track, int64_t fileSize) {
  const uint32_t offset = Image.TrackOffset(track);
  if (offset == 0) {
    return; // absent
  }
  if (offset > Image.DiskSize()) {
    Print("disk %d track %d warning: offset %lu lies beyond the disk's size %lu; d88cut "
          "can't read this track\n",
          disk, track, static_cast<unsigned long>(offset),
          static_cast<unsigned long>(Image.DiskSize()));
    return;
  }
  const int32_t read = Image.ReadTrackHeaders(track, Headers, kMaxHeaders);
  if (Image.ReadErrors() > 0) {
    return; // what was read is not what the track holds
  }
  // d88cut's search stops at a header whose sector count is 0.
  int32_t count = 0;
  while (count < read && ReadLe16(Headers[count].sectorCount) != 0) {
    ++count;
  }
  Print("disk %d track %d: %d sectors%s%s\n", disk, track, count, count > 0 ? ": " : "",
        IdList(Headers, count).c_str());
  for (int32_t i = 0; i < count; ++i) {
    char marks[128];
    SpecialMarks(Headers[i], marks, sizeof marks);
    if (marks[0] != '\0') {
      Print("disk %d track %d sector %s: %s\n", disk, track, Id(Headers[i]).c_str(), marks);
    }
  }

  if (count < read) {
    if (count == 0) {
      Print("disk %d track %d warning: its first sector header has a sector count of 0; "
            "d88cut finds no sector on it\n",
            disk, track);
    } else {
      Print("disk %d track %d warning: sector header %d has a sector count of 0; d88cut "
            "finds no sector from there on\n",
            disk, track, count);
    }
    return;
  }
  // The walk ended on the count, unless a header was cut off by the end of
  // the file; the last sector's data may be cut off too.
  int64_t end = int64_t{Image.DiskOffset(disk)} + offset;
  int32_t whole = 0;
  for (int32_t i = 0; i < count; ++i) {
    end += kSectorHeaderSize + ReadLe16(Headers[i].dataSize);
    if (end <= fileSize) {
      ++whole;
    }
  }
  const bool headersCut =
      read < kMaxHeaders && (count == 0 || ReadLe16(Headers[count - 1].sectorCount) != count);
  if (headersCut || end > fileSize) {
    Print("disk %d track %d warning: its sectors run past the end of the file after %d "
          "whole sectors\n",
          disk, track, whole);
  }
}

// Reads the stretches that d88cut cuts from a disk of this kind, as it
// does, and tells how many of their sectors were dumped with an error
// status, and in which files.
void DescribeCutMarks(int32_t disk, DiskKind kind) {
  static uint8_t runData[kLongestStretch];
  static RunSector runSectors[kMostRunSectors];
  const Recipe recipe = RecipeOf(kind);
  int32_t total = 0;
  std::string files;
  for (int32_t i = 0; i < recipe.count; ++i) {
    const Stretch& stretch = recipe.stretches[i];
    const int32_t got = Image.ReadSectors(stretch.track, stretch.c, stretch.h, stretch.r, stretch.n,
                                          runData, stretch.length, runSectors);
    const int32_t sectorLength = 128 << stretch.n;
    for (int32_t j = 0; j < stretch.fileCount; ++j) {
      const int32_t start = stretch.fileLength * j;
      const SectorSpan span = SectorsHolding(start, start + stretch.fileLength, sectorLength,
                                             SectorsRead(got, sectorLength));
      int32_t marked = 0;
      for (int32_t k = span.first; k < span.end; ++k) {
        marked += HasErrorStatus(runSectors[k].header) ? 1 : 0;
      }
      if (marked > 0) {
        char name[16];
        FileName(stretch, j, name, sizeof name);
        files += (total > 0 ? ", " : "") + std::to_string(marked) + " in " + name;
        total += marked;
      }
    }
  }
  if (total > 0 && Image.ReadErrors() == 0) {
    Print("disk %d warning: %d %s that d88cut cuts %s dumped with an error status: %s; their "
          "bytes may be wrong\n",
          disk, total, total == 1 ? "sector" : "sectors", total == 1 ? "was" : "were",
          files.c_str());
  }
}

// The file's size in bytes; -1 when it can't be told.
int64_t FileSize(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    return -1;
  }
  const long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1L;
  std::fclose(file);
  return size;
}

void DescribeDisk(int32_t disk, int64_t fileSize) {
  uint8_t firstSector[kFirstSectorProbe];
  const Recognition recognition = RecognizeDisk(Image, disk, firstSector);
  if (Image.ReadErrors() > 0) {
    return;
  }
  const int64_t offset = Image.DiskOffset(disk);
  const int32_t media = Image.MediaType();
  // The name is often Shift_JIS: a terminal shows it in its own encoding.
  char line[256];
  std::snprintf(line, sizeof line,
                "disk %d: offset %lld, size %lu, media 0x%02x%s, %s, name \"%s\"\n", disk,
                static_cast<long long>(offset), static_cast<unsigned long>(Image.DiskSize()),
                static_cast<unsigned>(media), MediaName(media), KindName(recognition.kind),
                PrintableName(Image.DiskName()).c_str());
  PrintShiftJis(line);

  if (offset + Image.DiskSize() > fileSize) {
    Print("disk %d warning: its size runs %lld bytes past the end of the file\n", disk,
          static_cast<long long>(offset + Image.DiskSize() - fileSize));
  }
  if (recognition.firstSectorBytes == 0) {
    Print("disk %d warning: no first sector (track 0, C0 H0 R1 N1) to hold a signature\n", disk);
  } else if (recognition.firstSectorBytes < kSignatureEnd) {
    Print("disk %d warning: its first sector holds %d bytes, too few for a signature\n", disk,
          recognition.firstSectorBytes);
  }
  if (recognition.kind != DiskKind::Unknown) {
    DescribeCutMarks(disk, recognition.kind);
  }
  for (int32_t track = 0; track < kTrackCount && Image.ReadErrors() == 0; ++track) {
    DescribeTrack(disk, track, fileSize);
  }
}

// Describes the open image; false, with the system's error number in
// `error`, when a read of it failed. The listing ends at a failed read:
// what follows would describe bytes that were never read.
bool DescribeImage(const char* path, int& error) {
  errno = 0;
  const int64_t fileSize = FileSize(path);
  if (fileSize < 0) {
    error = errno;
    return false;
  }
  const int32_t disks = Image.DiskCount();
  Print("%s: %lld bytes, %d disk%s\n", path, static_cast<long long>(fileSize), disks,
        disks == 1 ? "" : "s");
  for (int32_t disk = 0; disk < disks && Image.ReadErrors() == 0; ++disk) {
    DescribeDisk(disk, fileSize);
  }
  error = Image.LastReadError();
  return Image.ReadErrors() == 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s IMAGE.d88\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "d88info");
    return 1;
  }
  const char* path = argv[1];
  errno = 0;
  const bool opened = Image.Open(path);
  if (!opened && Image.ReadErrors() == 0) {
    std::fprintf(stderr, "d88info: can't open %s: %s\n", path,
                 errno != 0 ? std::strerror(errno) : "not a readable file");
    return 1;
  }
  int error = Image.LastReadError();
  const bool described = opened && DescribeImage(path, error);
  if (!described) {
    ReportProblem("d88info: can't read %s: %s\n", path,
                  error != 0 ? std::strerror(error) : "read error");
  }
  const bool reported = FinishStandardOutput();
  return described && reported ? 0 : 1;
}
