// The passes of a merge: every track of every dump read, one track of each
// dump at a time, and what each pass makes of it: a bound, a conflict, a
// line and a track of NEW, an entry of the report.
#include "passes.h"

#include <algorithm>
#include <cstring>

#include "decoders.h"
#include "exit_status.h"
#include "listing.h"
#include "merge_json.h"
#include "merge_words.h"
#include "new_file.h"
#include "open_image.h"

namespace d88 {

namespace {

// A track's sectors hold at most this many bytes of data: far more than
// any dumped track, few enough to hold one track of each dump at once.
constexpr int64_t kMostTrackBytes = int64_t{16} << 20;

uint64_t HashSector(uint64_t hash, const SectorHeader& header, const uint8_t* data) {
  hash = Hash(hash, reinterpret_cast<const uint8_t*>(&header), kSectorHeaderSize);
  return Hash(hash, data, ReadLe16(header.dataSize));
}

// Each sector's outcome, the copy it came from and what every dump held.
uint64_t HashDecisions(const MergedTrack& merged) {
  uint64_t hash = kHashStart;
  for (const MergedSector& sector : merged.sectors) {
    const uint8_t decided[3] = {static_cast<uint8_t>(sector.outcome),
                                static_cast<uint8_t>(sector.from),
                                static_cast<uint8_t>(sector.doubtful.size())};
    hash = Hash(hash, decided, sizeof decided);
    for (const Copy& copy : sector.copies) {
      const uint8_t held[2] = {static_cast<uint8_t>(copy.kind), copy.status};
      hash = Hash(hash, held, sizeof held);
    }
  }
  return hash;
}

// One dump's copy of `track` of the disk being merged, with its data or
// with its headers alone. False when the track holds more data than any
// dumped track. Each sector's data is read as the walk passes it, from the
// block that holds its header: a track is read once.
bool ReadDumpTrack(Dump& dump, int32_t track, bool withData, DumpTrack& out) {
  out.headers.clear();
  out.dataAt.clear();
  out.bytes.clear();
  // A sector whose data the file cuts off was not found whole; nor was any
  // after it. Without its data, the file's size tells.
  const int64_t end = std::min(dump.size, kReadLimit);
  TrackWalk walk = dump.image.WalkTrack(dump.disk, track);
  Sector sector;
  size_t at = 0;
  int64_t total = 0;
  bool whole = true;
  while (walk.Next(sector)) {
    const int32_t size = sector.DataSize();
    total += size;
    if (total > kMostTrackBytes) {
      return false;
    }
    if (!whole) {
      continue; // walked on, for the track's size alone
    }
    if (withData) {
      out.bytes.resize(at + static_cast<size_t>(size));
      whole = size == 0 ||
              dump.image.ReadData(sector.dataPosition, out.bytes.data() + at, size) == size;
    } else {
      whole = sector.dataPosition + size <= end;
    }
    if (whole) {
      out.headers.push_back(sector.header);
      out.dataAt.push_back(at);
      at += static_cast<size_t>(size);
    }
  }
  out.bytes.resize(withData ? at : 0);
  return true;
}

// Reads every dump's header of `disk`. Returns the exit status when one
// can't be read, or -1.
int ReadDisks(MergeInput& input, int32_t disk, std::vector<DiskHeader>& headers) {
  headers.resize(input.dumps.size());
  for (size_t d = 0; d < input.dumps.size(); ++d) {
    Dump& dump = *input.dumps[d];
    if (!dump.image.ReadDisk(disk, dump.disk) ||
        dump.image.ReadData(dump.disk.offset, reinterpret_cast<uint8_t*>(&headers[d]),
                            kDiskHeaderSize) < kDiskHeaderSize ||
        dump.image.ReadErrors() > 0) {
      return input.Fault(dump);
    }
  }
  return -1;
}

// Reads `track` of every dump into input.tracks. Returns the exit status
// when it can't be merged, or -1; `present` says whether any dump has a
// sector on it.
int ReadTracks(MergeInput& input, int32_t disk, int32_t track, bool withData, bool& present) {
  input.tracks.resize(input.dumps.size());
  present = false;
  for (size_t d = 0; d < input.dumps.size(); ++d) {
    Dump& dump = *input.dumps[d];
    if (!ReadDumpTrack(dump, track, withData, input.tracks[d])) {
      return input.Refuse("disk " + std::to_string(disk) + " track " + std::to_string(track) +
                          " of " + ShownName(dump.path).c_str() +
                          " holds more data than any dumped track (16 MiB)");
    }
    if (dump.image.ReadErrors() > 0) {
      return input.Fault(dump);
    }
    present = present || input.tracks[d].Count() > 0;
  }
  return -1;
}

// Each pass walks every dump whole, as one run of the programs would.
void StartPass(MergeInput& input) {
  for (const auto& dump : input.dumps) {
    dump->image.RenewBudget();
  }
}

std::string TooManySectors(int32_t disk, int32_t track, int64_t count) {
  return "disk " + std::to_string(disk) + " track " + std::to_string(track) + " would hold " +
         Grouped(count) + " sectors, more than a track's count can say";
}

} // namespace

int64_t MergeInput::Together() const {
  int64_t total = 0;
  for (const auto& dump : dumps) {
    total += dump->size;
  }
  return total;
}

int MergeInput::Fault(const Dump& dump) {
  ReportUnreadableImage(console, {"d88merge"}, dump.path, false, dump.image.LastReadError());
  return kExitIncomplete;
}

int MergeInput::Refuse(const std::string& why) {
  ReportNotWritten(console, "d88merge", newPath, why.c_str());
  return kExitIncomplete;
}

// A track table that leads to the same sectors again and again (a hostile
// image, or a broken one) would make NEW, and every later pass, larger
// than what was given: the walked tracks are counted against the dumps'
// own sizes first.
int SurveyHeaders(MergeInput& input) {
  StartPass(input);
  const int64_t most = input.Together();
  int64_t walked = 0;
  std::vector<DiskHeader> headers;
  for (int32_t disk = 0; disk < input.Disks(); ++disk) {
    int status = ReadDisks(input, disk, headers);
    if (status >= 0) {
      return status;
    }
    walked += int64_t{kDiskHeaderSize} * input.Count();
    for (int32_t track = 0; track < kTrackCount; ++track) {
      bool present = false;
      status = ReadTracks(input, disk, track, false, present);
      if (status >= 0) {
        return status;
      }
      for (const DumpTrack& copy : input.tracks) {
        for (int32_t i = 0; i < copy.Count(); ++i) {
          walked += kSectorHeaderSize + copy.DataSize(i);
        }
      }
      if (walked > most) {
        return input.Refuse("the dumps' tracks, walked, hold more than the dumps' " +
                            Grouped(most) +
                            " bytes: a track table leads to the same sectors more than once");
      }
      const int64_t count = present ? MergedSectorCount(input.tracks) : 0;
      if (count > kMostSectorsOnATrack) {
        return input.Refuse(TooManySectors(disk, track, count));
      }
    }
  }
  return -1;
}

int Walk(MergeInput& input, const MergeRules& rules, Pass& pass) {
  StartPass(input);
  std::vector<DiskHeader> headers;
  for (int32_t disk = 0; disk < input.Disks(); ++disk) {
    int status = ReadDisks(input, disk, headers);
    if (status < 0) {
      status = pass.StartDisk(disk, headers);
    }
    for (int32_t track = 0; track < kTrackCount && status < 0; ++track) {
      bool present = false;
      status = ReadTracks(input, disk, track, true, present);
      if (status < 0 && present) {
        status = pass.Merged(disk, track, MergeTrack(input.tracks, rules));
      }
    }
    if (status < 0) {
      status = pass.EndDisk(disk);
    }
    if (status >= 0) {
      return status;
    }
  }
  return -1;
}

// ---- NEW's bounds

int Bounds::AddDisk(MergeInput& input) {
  return Add(input, kDiskHeaderSize);
}

int Bounds::AddTrack(MergeInput& input, int32_t disk, int32_t track, const MergedTrack& merged) {
  if (merged.count > kMostSectorsOnATrack) {
    return input.Refuse(TooManySectors(disk, track, merged.count));
  }
  if (merged.dataSize > kMostTrackBytes) {
    return input.Refuse("disk " + std::to_string(disk) + " track " + std::to_string(track) +
                        " would hold " + Grouped(merged.dataSize) +
                        " bytes of data, more than any dumped track (16 MiB)");
  }
  return Add(input, merged.count * kSectorHeaderSize + merged.dataSize);
}

int Bounds::Add(MergeInput& input, int64_t bytes) {
  // The headers' survey keeps NEW within the dumps together; the check
  // stays for a dump that changes while it is read.
  size += bytes;
  if (size > most) {
    return input.Refuse("it would be larger than the dumps together (" + Grouped(most) + " bytes)");
  }
  if (size > kReadLimit) {
    return input.Refuse("it would reach past the 2 GiB that the programs read");
  }
  return -1;
}

// ---- The survey

Survey::Survey(MergeInput& in)
    : input(in), bounds(in.Together()),
      cleanInBoth(static_cast<size_t>(in.Disks()) * in.dumps.size(), 0),
      differing(cleanInBoth.size(), 0) {
}

int Survey::StartDisk(int32_t, const std::vector<DiskHeader>&) {
  return bounds.AddDisk(input);
}

int Survey::Merged(int32_t disk, int32_t track, const MergedTrack& merged) {
  const int status = bounds.AddTrack(input, disk, track, merged);
  if (status >= 0) {
    return status;
  }
  conflicts += merged.conflicts;
  // Each dump's clean copies against the first dump's.
  const size_t row = static_cast<size_t>(disk) * input.dumps.size();
  for (const MergedSector& sector : merged.sectors) {
    const Copy& first = sector.copies.front();
    if (first.kind != CopyKind::Clean) {
      continue;
    }
    for (size_t d = 1; d < sector.copies.size(); ++d) {
      if (sector.copies[d].kind == CopyKind::Clean) {
        ++cleanInBoth[row + d];
        differing[row + d] += sector.copies[d].group != first.group ? 1 : 0;
      }
    }
  }
  return -1;
}

std::string Survey::DifferentDisks() const {
  std::string text;
  for (int32_t disk = 0; disk < input.Disks(); ++disk) {
    for (size_t d = 1; d < input.dumps.size(); ++d) {
      const size_t at = static_cast<size_t>(disk) * input.dumps.size() + d;
      if (2 * differing[at] > cleanInBoth[at]) {
        text += (text.empty() ? "" : "; ") + DumpList({static_cast<int32_t>(d)}) + "'s disk " +
                std::to_string(disk) + " differs from dump 1's in " + Grouped(differing[at]) +
                " of the " + Counted(cleanInBoth[at], "sector", "sectors") + " clean in both";
      }
    }
  }
  return text;
}

int ConflictList::Merged(int32_t disk, int32_t track, const MergedTrack& merged) {
  for (const MergedSector& sector : merged.sectors) {
    if (sector.outcome == Outcome::Conflict) {
      input.console.Print("%s", SectorLine(disk, track, sector, input.Count(), -1).c_str());
    }
  }
  return -1;
}

// ---- NEW

NewWriter::NewWriter(MergeInput& in, TemporaryFile& file)
    : input(in), copy(file), bounds(in.Together()) {
}

int NewWriter::StartDisk(int32_t disk, const std::vector<DiskHeader>& headers) {
  input.console.Print("%s", HeaderLines(disk, headers).c_str());
  const int status = bounds.AddDisk(input);
  if (status >= 0) {
    return status;
  }
  diskStart = position;
  header = headers.front();
  std::memset(header.trackTable, 0, sizeof header.trackTable);
  return Write(&header, kDiskHeaderSize);
}

int NewWriter::Merged(int32_t disk, int32_t track, const MergedTrack& merged) {
  // The survey found these bounds kept and no conflict; only a dump that
  // changed since can make them fail now.
  const int status = bounds.AddTrack(input, disk, track, merged);
  if (status >= 0) {
    return status;
  }
  if (merged.conflicts > 0) {
    return input.Refuse("disk " + std::to_string(disk) + " track " + std::to_string(track) +
                        " has clean copies that differ now: a dump changed while d88merge read "
                        "it");
  }
  DoubtfulTrack found;
  found.disk = disk;
  found.track = track;
  found.sectors = merged.count;
  for (const MergedSector& sector : merged.sectors) {
    input.console.Print("%s", SectorLine(disk, track, sector, input.Count(), input.prefer).c_str());
    CountSector(sector.outcome, tally, found);
  }
  if (found.Any()) {
    doubtful.push_back(found);
  }
  // The track as NEW holds it: each header with the merged count.
  const auto count = static_cast<int32_t>(merged.count);
  out.clear();
  uint64_t hash = kHashStart;
  for (const MergedSector& sector : merged.sectors) {
    SectorHeader h = sector.header;
    PutLe16(h.sectorCount, static_cast<uint16_t>(count));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&h);
    out.insert(out.end(), bytes, bytes + kSectorHeaderSize);
    const uint8_t* data = nullptr;
    if (sector.DataSize() > 0) {
      data = merged.bytes.data() + sector.dataAt;
      out.insert(out.end(), data, data + sector.DataSize());
    }
    hash = HashSector(hash, h, data);
  }
  PutLe32(header.trackTable[track], static_cast<uint32_t>(position - diskStart));
  checks.push_back({disk, track, count, hash, HashDecisions(merged)});
  return Write(out.data(), out.size());
}

int NewWriter::EndDisk(int32_t) {
  PutLe32(header.diskSize, static_cast<uint32_t>(position - diskStart));
  return copy.WriteAt(diskStart, &header, kDiskHeaderSize) ? -1 : Failed();
}

int NewWriter::Write(const void* data, size_t length) {
  if (!copy.Write(data, length)) {
    return Failed();
  }
  position += static_cast<int64_t>(length);
  return -1;
}

int NewWriter::Failed() {
  return input.Refuse(copy.Reason());
}

bool ReadsBackAsMerged(const char* path, int32_t disks, const std::vector<TrackCheck>& checks,
                       std::string& why) {
  D88Image image;
  if (!image.Open(path) || image.DiskCount() != disks) {
    why = image.ReadErrors() > 0 ? ReadFailureText(image.LastReadError())
                                 : "it does not hold the disks it should";
    return false;
  }
  Disk header;
  std::vector<uint8_t> bytes;
  size_t next = 0;
  for (int32_t disk = 0; disk < disks; ++disk) {
    image.ReadDisk(disk, header);
    for (int32_t track = 0; track < kTrackCount; ++track) {
      const bool written =
          next < checks.size() && checks[next].disk == disk && checks[next].track == track;
      if (!written) {
        if (header.trackOffsets[track] != 0) {
          why = "a track is there that should not be";
          return false;
        }
        continue;
      }
      const TrackCheck& check = checks[next++];
      // Each sector's data read as the walk passes it: the track is read once.
      TrackWalk walk = image.WalkTrack(header, track);
      Sector sector;
      int32_t count = 0;
      uint64_t hash = kHashStart;
      while (walk.Next(sector)) {
        const int32_t size = sector.DataSize();
        bytes.resize(static_cast<size_t>(size));
        if (image.ReadData(sector.dataPosition, bytes.data(), size) < size) {
          why = image.ReadErrors() > 0 ? ReadFailureText(image.LastReadError())
                                       : "a sector's data is cut off";
          return false;
        }
        hash = HashSector(hash, sector.header, bytes.data());
        ++count;
      }
      if (count != check.count || hash != check.hash) {
        why = "a track does not hold what it should";
        return false;
      }
    }
  }
  if (image.ReadErrors() > 0) {
    why = ReadFailureText(image.LastReadError());
    return false;
  }
  return true;
}

// ---- The report

ReportWriter::ReportWriter(MergeInput& in, TemporaryFile& file,
                           const std::vector<TrackCheck>& written)
    : input(in), report(file), checks(written) {
}

int ReportWriter::Merged(int32_t disk, int32_t track, const MergedTrack& merged) {
  if (next >= checks.size() || checks[next].disk != disk || checks[next].track != track ||
      checks[next].decisions != HashDecisions(merged)) {
    changed = true;
    return kExitIncomplete;
  }
  ++next;
  text.clear();
  for (const MergedSector& sector : merged.sectors) {
    text += (anyEntry ? kReportBetween : "") + SectorEntry(disk, track, sector);
    anyEntry = true;
  }
  return Write(text);
}

int ReportWriter::Start() {
  return Write(kReportStart);
}

int ReportWriter::Finish(const std::string& summary) {
  if (next != checks.size()) {
    changed = true;
    return kExitIncomplete;
  }
  return Write(ReportEnd(anyEntry, summary));
}

int ReportWriter::Write(const std::string& part) {
  if (!report.Write(part.data(), part.size())) {
    ReportNotWritten(input.console, "d88merge", report.Name(), report.Reason());
    return kExitIncomplete;
  }
  return -1;
}

} // namespace d88
