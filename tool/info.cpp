// d88info: tells what a D88 image holds: its disks with their names and
// media types, which of them d88cut cuts, the sector IDs of every present
// track, and whatever would make d88cut fail or read wrong data. What it
// prints is bounded, however hostile the image: a track that another of
// its disk's tracks already listed is one line, a track's list of IDs and
// of marked sectors stops after a fixed number, and past a fixed total
// only the disks' own lines go on.
#include "info.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "console.h"
#include "d88_image.h"
#include "recognition.h"
#include "sector_marks.h"
#include "stretches.h"

namespace {

constexpr int32_t kMaxHeaders = kMostSectorsOnATrack;
// The most IDs, and sectors that are not plain, listed for one track.
constexpr int32_t kMostListed = 64;
// Past this many bytes of listing, only the disks' own lines go on.
constexpr int64_t kListingBudget = 900000;
// The first file position the programs never read.
constexpr int64_t kReadLimit = int64_t{1} << 31;

D88Image Image;
SectorHeader Headers[kMaxHeaders];
uint8_t RunBytes[kLongestStretch];
RunSector RunSectors[kMostRunSectors];

int64_t printed = 0;      // bytes of listing so far
bool budgetSpent = false; // the track and sector lines have stopped

// With --json the listing is one JSON document instead, built here and
// printed at the end: the same disks, tracks and warnings, within the same
// bounds, for scripts and the page to read.
bool jsonMode = false;
std::string jsonDisks, jsonWarnings;
std::string diskJson, tracksJson, missingJson; // of the disk being described

// `text` as a JSON string: quotes, backslashes and control bytes escaped,
// the rest as it is (the texts are ASCII but for paths, which are UTF-8).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Appends a member or element to a JSON list held in `list`.
void Append(std::string& list, const std::string& item) {
  if (!list.empty()) {
    list += ",";
  }
  list += item;
  printed += static_cast<int64_t>(item.size()) + 1;
}

// A line of the listing, counted against the budget; nothing with --json.
void Line(const char* format, ...) D88_PRINTF_FORMAT(1);
void Line(const char* format, ...) {
  if (jsonMode) {
    return;
  }
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  char text[2048];
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return;
  }
  printed += length;
  if (static_cast<size_t>(length) < sizeof text) {
    Print("%s", text);
  } else {
    std::string longer(static_cast<size_t>(length) + 1, '\0'); // a long path, say
    std::vsnprintf(longer.data(), longer.size(), format, again);
    Print("%s", longer.c_str());
  }
  va_end(again);
}

// A warning of disk `disk`, and of its track `track` unless that is -1:
// "disk 0 track 5 warning: ..." in the listing.
void Warn(int32_t disk, int32_t track, const char* format, ...) D88_PRINTF_FORMAT(3);
void Warn(int32_t disk, int32_t track, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (!jsonMode) {
    if (track >= 0) {
      Line("disk %d track %d warning: %s", disk, track, text);
    } else {
      Line("disk %d warning: %s", disk, text);
    }
    return;
  }
  std::string words = text;
  if (!words.empty() && words.back() == '\n') {
    words.pop_back();
  }
  Append(jsonWarnings, "{\"disk\":" + std::to_string(disk) +
                           ",\"track\":" + (track >= 0 ? std::to_string(track) : "null") +
                           ",\"text\":" + Quoted(words) + "}");
}

// Whether the track and sector lines may go on; the first time they may
// not, one line says so.
bool WithinBudget() {
  if (!budgetSpent && printed >= kListingBudget) {
    budgetSpent = true;
    Line("d88info: the listing of tracks and sectors stops here, after %lld bytes; the disks' "
         "lines go on\n",
         static_cast<long long>(printed));
  }
  return !budgetSpent;
}

// 65471 as "65,471".
std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value);
  for (int64_t at = static_cast<int64_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

// Where the bytes that the programs read end: at the end of the file, or
// at 2 GiB where the file goes on.
int64_t Readable(int64_t fileSize) {
  return std::min(fileSize, kReadLimit);
}
const char* BeyondWhat(int64_t fileSize) {
  return fileSize > kReadLimit ? "beyond the 2 GiB that the programs read"
                               : "past the end of the file";
}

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
  for (int32_t i = 0; i < count && i < kMostListed; ++i) {
    list += (i > 0 ? ", " : "") + Id(headers[i]);
  }
  if (count > kMostListed) {
    list += " ... and " + Grouped(count - kMostListed) + " more sectors";
  }
  return list;
}

// The sectors that d88cut cuts from the disk it cuts, by where their data
// lies: the file that holds them, and which of its bytes.
struct CutSector {
  int64_t dataPosition;
  char file[8];
  int32_t from, to;
};
CutSector CutSectors[kMostStretches * kMostRunSectors];
int32_t CutSectorCount = 0;

const CutSector* CutSectorAt(int64_t dataPosition) {
  for (int32_t i = 0; i < CutSectorCount; ++i) {
    if (CutSectors[i].dataPosition == dataPosition) {
      return &CutSectors[i];
    }
  }
  return nullptr;
}

std::string IdFields(int c, int h, int r, int n) {
  return "\"c\":" + std::to_string(c) + ",\"h\":" + std::to_string(h) +
         ",\"r\":" + std::to_string(r) + ",\"n\":" + std::to_string(n);
}

// One sector of a track as JSON, with the file it goes to, if any.
std::string SectorJson(const SectorHeader& header, int64_t dataPosition, bool cutDisk) {
  char marks[128];
  SpecialMarks(header, marks, sizeof marks);
  std::string json = "{" + IdFields(header.c, header.h, header.r, header.n) +
                     ",\"size\":" + std::to_string(ReadLe16(header.dataSize)) +
                     ",\"density\":" + std::to_string(header.density) +
                     ",\"deleted\":" + std::to_string(header.deleted) +
                     ",\"status\":" + std::to_string(header.status) +
                     ",\"marks\":" + Quoted(marks) +
                     ",\"worn\":" + (HasErrorStatus(header) ? "true" : "false") +
                     ",\"position\":" + std::to_string(dataPosition);
  const CutSector* cut = cutDisk ? CutSectorAt(dataPosition) : nullptr;
  if (cut != nullptr) {
    json += ",\"file\":" + Quoted(cut->file) + ",\"fileBytes\":[" + std::to_string(cut->from) +
            "," + std::to_string(cut->to) + "]";
  }
  return json + "}";
}

// A track as JSON: its sectors as d88cut's search walks them, at most
// kMostListed of them, or the earlier track whose sectors they are.
void TrackJson(int32_t disk, int32_t track, uint32_t offset, int32_t sameAs, int32_t count,
               bool cutDisk) {
  std::string json =
      "{\"track\":" + std::to_string(track) + ",\"offset\":" + std::to_string(offset);
  if (sameAs >= 0) {
    json += ",\"sameAs\":" + std::to_string(sameAs);
  } else if (count < 0) {
    json += ",\"usable\":false";
  } else {
    json += ",\"sectorCount\":" + std::to_string(count) + ",\"sectors\":[";
    int64_t position = int64_t{Image.DiskOffset(disk)} + offset;
    for (int32_t i = 0; i < count && i < kMostListed; ++i) {
      json += (i > 0 ? "," : "") + SectorJson(Headers[i], position + kSectorHeaderSize, cutDisk);
      position += kSectorHeaderSize + ReadLe16(Headers[i].dataSize);
    }
    json += "]";
  }
  Append(tracksJson, json + "}");
}

// Lists one present track as d88cut's sector search walks it, and warns of
// what stops that walk early.
void DescribeTrack(int32_t disk, int32_t track, int64_t fileSize, bool cutDisk) {
  const uint32_t offset = Image.TrackOffset(track);
  if (offset == 0) {
    return; // absent
  }
  if (offset > Image.DiskSize()) {
    if (jsonMode) {
      TrackJson(disk, track, offset, -1, -1, false);
    }
    Warn(disk, track,
         "offset %lu lies beyond the disk's size %lu; d88cut "
         "can't read this track\n",
         static_cast<unsigned long>(offset), static_cast<unsigned long>(Image.DiskSize()));
    return;
  }
  for (int32_t earlier = 0; earlier < track; ++earlier) {
    if (Image.TrackOffset(earlier) == offset) {
      if (jsonMode) {
        TrackJson(disk, track, offset, earlier, 0, false);
      }
      Line("disk %d track %d: the same sectors as track %d\n", disk, track, earlier);
      return;
    }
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
  if (jsonMode) {
    TrackJson(disk, track, offset, -1, count, cutDisk);
  }
  Line("disk %d track %d: %d sectors%s%s\n", disk, track, count, count > 0 ? ": " : "",
       IdList(Headers, count).c_str());
  int32_t marked = 0;
  for (int32_t i = 0; i < count; ++i) {
    char marks[128];
    SpecialMarks(Headers[i], marks, sizeof marks);
    if (marks[0] != '\0' && ++marked <= kMostListed) {
      Line("disk %d track %d sector %s: %s\n", disk, track, Id(Headers[i]).c_str(), marks);
    }
  }
  if (marked > kMostListed) {
    Line("disk %d track %d: ... and %s more sectors that are not plain\n", disk, track,
         Grouped(marked - kMostListed).c_str());
  }

  if (count < read) {
    if (count == 0) {
      Warn(disk, track,
           "its first sector header has a sector count of 0; "
           "d88cut finds no sector on it\n");
    } else {
      Warn(disk, track,
           "sector header %d has a sector count of 0; d88cut "
           "finds no sector from there on\n",
           count);
    }
    return;
  }
  // The walk ended on the count, unless a header was cut off by the end of
  // what is read; the last sector's data may be cut off too.
  const int64_t readable = Readable(fileSize);
  int64_t end = int64_t{Image.DiskOffset(disk)} + offset;
  int32_t whole = 0;
  for (int32_t i = 0; i < count; ++i) {
    end += kSectorHeaderSize + ReadLe16(Headers[i].dataSize);
    if (end <= readable) {
      ++whole;
    }
  }
  const bool headersCut =
      read < kMaxHeaders && (count == 0 || ReadLe16(Headers[count - 1].sectorCount) != count);
  if (headersCut || end > readable) {
    Warn(disk, track, "its sectors run %s after %d whole sectors\n", BeyondWhat(fileSize), whole);
  }
}

// Reads the stretches that d88cut cuts from the disk it cuts, as it does,
// and tells how many of their sectors were dumped with an error status,
// and in which files.
void DescribeCutMarks(int32_t disk, DiskKind kind) {
  int32_t total = 0;
  std::string files;
  CutSectorCount = 0;
  WalkRecipe(Image, RecipeOf(kind), RunBytes, RunSectors, [&](const StretchFile& file) {
    const int32_t step = file.run->sectorLength;
    const int32_t end = file.start + file.stretch->fileLength;
    int32_t marked = 0;
    for (int32_t k = file.firstSector; k < file.endSector; ++k) {
      const RunSector& sector = file.run->sectors[k];
      marked += HasErrorStatus(sector.header) ? 1 : 0;
      CutSector& cut = CutSectors[CutSectorCount++];
      cut.dataPosition = sector.dataPosition;
      std::snprintf(cut.file, sizeof cut.file, "%s", file.name);
      cut.from = std::max(k * step, file.start) - file.start;
      cut.to = std::min((k + 1) * step, end) - file.start;
    }
    if (marked > 0) {
      files += (total > 0 ? ", " : "") + std::to_string(marked) + " in " + file.name;
      total += marked;
    }
    if (jsonMode && file.fromImage < file.stretch->fileLength) {
      // The sectors of the file that the run did not read, from where it stopped.
      const Stretch& stretch = *file.stretch;
      const int32_t stopped = file.run->got / step;
      RunPosition at = {stretch.track, stretch.c, stretch.h, stretch.r, stretch.n};
      if (stopped > 0) {
        const SectorHeader& last = file.run->sectors[stopped - 1].header;
        at =
            Image.NextInRun({file.run->sectors[stopped - 1].track, last.c, last.h, last.r, last.n});
      }
      for (int32_t k = stopped; k * step < end; ++k, at = Image.NextInRun(at)) {
        if ((k + 1) * step > file.start) {
          Append(missingJson, "{\"track\":" + std::to_string(at.track) + "," +
                                  IdFields(at.c, at.h, at.r, at.n) +
                                  ",\"file\":" + Quoted(file.name) + "}");
        }
      }
    }
    return true;
  });
  if (total > 0 && Image.ReadErrors() == 0) {
    Warn(disk, -1,
         "%d %s that d88cut cuts %s dumped with an error status: %s; their "
         "bytes may be wrong\n",
         total, total == 1 ? "sector" : "sectors", total == 1 ? "was" : "were", files.c_str());
  }
}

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

// The disk's kind, and whether it is the one d88cut cuts.
std::string KindLine(int32_t disk, DiskKind kind, const KnownDisk& known) {
  std::string text = KindName(kind);
  if (kind == DiskKind::Unknown) {
    return text;
  }
  if (disk == known.index) {
    return text + ", the one d88cut cuts";
  }
  return text + ", not cut: disk " + std::to_string(known.index) + " comes first";
}

void DescribeDisk(int32_t disk, int64_t fileSize, const KnownDisk& known) {
  uint8_t firstSector[kFirstSectorProbe];
  const Recognition recognition = RecognizeDisk(Image, disk, firstSector);
  if (Image.ReadErrors() > 0) {
    return;
  }
  const int64_t offset = Image.DiskOffset(disk);
  const int32_t media = Image.MediaType();
  // The name is often Shift_JIS: a terminal shows it in its own encoding.
  char line[320];
  std::snprintf(
      line, sizeof line, "disk %d: offset %lld, size %lu, media 0x%02x%s, %s, name \"%s\"\n", disk,
      static_cast<long long>(offset), static_cast<unsigned long>(Image.DiskSize()),
      static_cast<unsigned>(media), MediaName(media),
      KindLine(disk, recognition.kind, known).c_str(), PrintableName(Image.DiskName()).c_str());
  if (jsonMode) {
    std::string name;
    for (const char* p = Image.DiskName(); *p != '\0'; ++p) {
      name += (name.empty() ? "" : ",") + std::to_string(static_cast<unsigned char>(*p));
    }
    const char* kind = recognition.kind == DiskKind::Program ? "program"
                       : recognition.kind == DiskKind::User  ? "user"
                                                             : "unknown";
    diskJson = "{\"index\":" + std::to_string(disk) + ",\"offset\":" + std::to_string(offset) +
               ",\"size\":" + std::to_string(Image.DiskSize()) +
               ",\"media\":" + std::to_string(media) + ",\"kind\":\"" + kind +
               "\",\"cut\":" + (disk == known.index ? "true" : "false") + ",\"nameBytes\":[" +
               name + "]";
    tracksJson.clear();
    missingJson.clear();
  } else {
    printed += static_cast<int64_t>(std::strlen(line));
    PrintShiftJis(line);
  }

  const int64_t end = offset + Image.DiskSize();
  if (end > fileSize) {
    Warn(disk, -1, "its size runs %lld bytes past the end of the file\n",
         static_cast<long long>(end - fileSize));
  } else if (end > kReadLimit) {
    Warn(disk, -1, "its last %lld bytes lie beyond the 2 GiB that the programs read\n",
         static_cast<long long>(end - kReadLimit));
  }
  if (!recognition.firstSectorFound) {
    Warn(disk, -1, "no first sector (track 0, C0 H0 R1 N1) to hold a signature\n");
  } else if (recognition.firstSectorBytes < kSignatureEnd) {
    Warn(disk, -1, "its first sector holds %d bytes, too few for a signature\n",
         recognition.firstSectorBytes);
  }
  if (disk == known.index) {
    DescribeCutMarks(disk, recognition.kind);
  }
  for (int32_t track = 0; track < kTrackCount && Image.ReadErrors() == 0; ++track) {
    if (!WithinBudget()) {
      break;
    }
    DescribeTrack(disk, track, fileSize, disk == known.index);
  }
  if (jsonMode) {
    Append(jsonDisks,
           diskJson + ",\"tracks\":[" + tracksJson + "],\"missing\":[" + missingJson + "]}");
  }
}

// The programs take at most 64 disks: what lies after the 64th is never read.
void DescribeUnreadTail(int64_t fileSize) {
  const int32_t last = kMaxDisks - 1;
  if (Image.DiskCount() < kMaxDisks || !Image.SelectDisk(last)) {
    return;
  }
  const int64_t end = int64_t{Image.DiskOffset(last)} + Image.DiskSize();
  if (end < Readable(fileSize)) {
    Warn(last, -1,
         "the %s bytes after it are not read: the programs take at most 64 "
         "disks\n",
         Grouped(Readable(fileSize) - end).c_str());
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
  Line("%s: %lld bytes, %d disk%s\n", path, static_cast<long long>(fileSize), disks,
       disks == 1 ? "" : "s");
  const KnownDisk known = FindKnownDisk(Image, RunBytes);
  for (int32_t disk = 0; disk < disks && Image.ReadErrors() == 0; ++disk) {
    DescribeDisk(disk, fileSize, known);
  }
  if (Image.ReadErrors() == 0) {
    DescribeUnreadTail(fileSize);
  }
  error = Image.LastReadError();
  if (jsonMode && Image.ReadErrors() == 0) {
    // A D88 image as dumping tools make it: its first disk fits the file
    // and holds sectors. Anything else is most likely some other file.
    bool looksLikeD88 = false;
    if (disks > 0 && Image.SelectDisk(0) && Image.DiskSize() <= fileSize) {
      for (int32_t track = 0; track < kTrackCount && !looksLikeD88; ++track) {
        looksLikeD88 =
            Image.ReadTrackHeaders(track, Headers, 1) == 1 && ReadLe16(Headers[0].sectorCount) != 0;
      }
    }
    const char* kind = known.kind == DiskKind::Program ? "program"
                       : known.kind == DiskKind::User  ? "user"
                                                       : "none";
    Print("{\"file\":%s,\"size\":%lld,\"looksLikeD88\":%s,\"knownDisk\":%d,"
          "\"knownKind\":\"%s\",\"listingStopped\":%s,\"disks\":[%s],\"warnings\":[%s]}\n",
          Quoted(path).c_str(), static_cast<long long>(fileSize), looksLikeD88 ? "true" : "false",
          static_cast<int>(known.index), kind, budgetSpent ? "true" : "false", jsonDisks.c_str(),
          jsonWarnings.c_str());
  }
  return Image.ReadErrors() == 0;
}

int Info(int argc, char** argv, bool) {
  printed = 0;
  budgetSpent = false;
  jsonMode = argc == 3 && std::strcmp(argv[1], "--json") == 0;
  jsonDisks.clear();
  jsonWarnings.clear();
  IgnoreFileSizeLimit();
  if (argc != 2 && !jsonMode) {
    std::fprintf(stderr, "Usage: %s IMAGE.d88\n",
                 argc > 0 && argv[0] != nullptr ? argv[0] : "d88info");
    return 1;
  }
  const char* path = argv[argc - 1];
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
  Image.Open(nullptr);
  // A size limit on standard output is a failed write like any other; a
  // reader that has gone away ends the listing quietly, as in `| head`.
  const bool reported = FinishStandardOutput();
  return described && reported ? 0 : 1;
}

} // namespace

int RunD88Info(int argc, char** argv) {
  return RunWithWindowPause(Info, argc, argv);
}
