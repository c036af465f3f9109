// SCP flux captures, as the SuperCard Pro's maker describes them
// (www.cbmstuff.com/downloads/scp/, "SCP image file format"): a 16-byte
// header ("SCP", version, disk type, revolutions, start and end track,
// flags, bit-cell width (0 for 16 bits), heads, resolution of 25 ns x
// (n + 1), a checksum of every byte after it), a table of 168 offsets to
// track headers, and per track "TRK", its number, and for each revolution
// its index time, its flux count and the offset of its intervals from the
// track header: big-endian 16-bit intervals, where 0 adds 65,536 to the
// next. Track numbers are cylinder x 2 + head; a one-sided capture uses
// the even or odd entries, or, as some tools write it, consecutive ones.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capture.h"
#include "decoders.h"
#include "flux.h"

namespace d88 {

namespace {

constexpr int64_t kScpHeaderSize = 0x10;
constexpr int32_t kScpTableEntries = 168;
constexpr int64_t kScpTableEnd = kScpHeaderSize + 4 * kScpTableEntries; // 0x2B0
constexpr int32_t kTrackHeaderSize = 4;                                 // "TRK" and the number
constexpr int32_t kRevolutionEntrySize = 12;
constexpr uint8_t kFlagReadWrite = 0x10; // no checksum is kept
constexpr int32_t kReadChunk = 1 << 16;
constexpr double kBaseResolution = 25.0; // ns

struct ScpHeader {
  uint8_t revolutions = 0, startTrack = 0, endTrack = 0, flags = 0, cellWidth = 0, heads = 0,
          resolution = 0;
  uint32_t checksum = 0;
  uint32_t table[kScpTableEntries] = {};
};

std::string Hex(int64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

bool ReadExactly(ByteSource& source, int64_t at, void* dest, int32_t length) {
  return source.ReadAt(at, dest, length) == length;
}

bool ReadHeader(ByteSource& source, int64_t size, ScpHeader& header, std::string& why) {
  uint8_t bytes[kScpTableEnd] = {};
  if (size < kScpHeaderSize || !ReadExactly(source, 0, bytes, kScpHeaderSize)) {
    why = "the SCP header is not whole";
    return false;
  }
  if (std::memcmp(bytes, "SCP", 3) != 0) {
    why = "the file does not begin with SCP";
    return false;
  }
  header.revolutions = bytes[0x05];
  header.startTrack = bytes[0x06];
  header.endTrack = bytes[0x07];
  header.flags = bytes[0x08];
  header.cellWidth = bytes[0x09];
  header.heads = bytes[0x0A];
  header.resolution = bytes[0x0B];
  header.checksum = ReadLe32(bytes + 0x0C);
  if (header.revolutions == 0) {
    why = "the SCP header's revolution count is 0";
    return false;
  }
  if (header.cellWidth != 0 && header.cellWidth != 16) {
    why = "the SCP header's bit-cell width is " + std::to_string(header.cellWidth) +
          " bits: only 16-bit intervals are read";
    return false;
  }
  if (header.heads > 2) {
    why = "the SCP header's heads field is " + std::to_string(header.heads) +
          ": it is 0 (both), 1 or 2";
    return false;
  }
  if (header.startTrack > header.endTrack || header.endTrack >= kScpTableEntries) {
    why = "the SCP header's tracks run from " + std::to_string(header.startTrack) + " to " +
          std::to_string(header.endTrack) + ": the table holds tracks 0 to 167";
    return false;
  }
  // The table ends where the first track header begins, at most after 168
  // entries.
  const int64_t tableSize = std::min<int64_t>(size, kScpTableEnd) - kScpHeaderSize;
  if (!ReadExactly(source, kScpHeaderSize, bytes + kScpHeaderSize,
                   static_cast<int32_t>(tableSize))) {
    why = "the SCP track table could not be read";
    return false;
  }
  for (int32_t t = 0; t < kScpTableEntries; ++t) {
    header.table[t] = 4 * t + 4 <= tableSize ? ReadLe32(bytes + kScpHeaderSize + 4 * t) : 0;
  }
  int64_t firstTrack = kScpTableEnd;
  for (int32_t t = header.startTrack; t <= header.endTrack; ++t) {
    if (header.table[t] != 0) {
      firstTrack = std::min<int64_t>(firstTrack, header.table[t]);
    }
  }
  for (int32_t t = 0; t < kScpTableEntries; ++t) {
    if (kScpHeaderSize + 4 * t + 4 > firstTrack || t < header.startTrack || t > header.endTrack) {
      header.table[t] = 0;
    }
  }
  return true;
}

// The sum of every byte after the header, as the checksum field keeps it.
bool SumOfBytes(ByteSource& source, int64_t size, uint32_t& sum) {
  std::vector<uint8_t> chunk(kReadChunk);
  sum = 0;
  for (int64_t at = kScpHeaderSize; at < size; at += kReadChunk) {
    const int32_t length = static_cast<int32_t>(std::min<int64_t>(kReadChunk, size - at));
    if (!ReadExactly(source, at, chunk.data(), length)) {
      return false;
    }
    for (int32_t k = 0; k < length; ++k) {
      sum += chunk[static_cast<size_t>(k)];
    }
  }
  return true;
}

// Where each table entry's track is: its drive track and head.
void PlaceOfEntry(const ScpHeader& header, int32_t entry, bool consecutive, FluxTrack& track) {
  if (consecutive) {
    track.driveTrack = entry;
    track.head = header.heads - 1;
  } else {
    track.driveTrack = entry / 2;
    track.head = entry % 2;
  }
}

// A one-sided capture numbered one entry a track, not one every other.
bool ConsecutiveEntries(const ScpHeader& header) {
  if (header.heads == 0) {
    return false;
  }
  for (int32_t t = 0; t < kScpTableEntries; ++t) {
    if (header.table[t] != 0 && t % 2 != header.heads - 1) {
      return true;
    }
  }
  return false;
}

// Appends `count` 16-bit big-endian intervals from `at`, a 0 adding 65,536
// to the next; `pending` carries what a 0 at the end adds.
bool ReadIntervals(ByteSource& source, int64_t at, int64_t count, uint64_t& pending,
                   std::vector<uint8_t>& chunk, std::vector<uint32_t>& intervals) {
  for (int64_t done = 0; done < count;) {
    const int32_t words = static_cast<int32_t>(std::min<int64_t>(kReadChunk / 2, count - done));
    if (!ReadExactly(source, at + 2 * done, chunk.data(), 2 * words)) {
      return false;
    }
    for (int32_t k = 0; k < words; ++k) {
      const uint32_t value = uint32_t{chunk[2 * k]} << 8 | chunk[2 * k + 1];
      if (value == 0) {
        pending += 0x10000;
        continue;
      }
      pending += value;
      intervals.push_back(static_cast<uint32_t>(std::min<uint64_t>(pending, UINT32_MAX)));
      pending = 0;
    }
    done += words;
  }
  return true;
}

// A track's header: where each revolution's flux is.
struct ScpRevolution {
  int64_t indexTime = 0, count = 0, from = 0;
};
struct ScpTrack {
  int32_t entry = 0;
  std::string name; // "SCP track 12 (cylinder 6 head 0)"
  FluxTrack place;  // its drive track and head
  std::vector<ScpRevolution> revolutions;
};

bool ReadTrackHeader(ByteSource& source, int64_t size, const ScpHeader& header, ScpTrack& track,
                     std::string& why) {
  const std::string& name = track.name;
  const int64_t at = header.table[track.entry];
  const int32_t headerSize = kTrackHeaderSize + kRevolutionEntrySize * header.revolutions;
  std::vector<uint8_t> bytes(static_cast<size_t>(headerSize));
  if (at + headerSize > size || !ReadExactly(source, at, bytes.data(), headerSize)) {
    why = name + ": its track header at " + Hex(at) + " runs past the end of the file";
    return false;
  }
  if (std::memcmp(bytes.data(), "TRK", 3) != 0) {
    why = name + ": its track header at " + Hex(at) + " does not begin with TRK";
    return false;
  }
  if (bytes[3] != track.entry) {
    why = name + ": its track header says track " + std::to_string(bytes[3]);
    return false;
  }
  int64_t total = 0;
  for (int32_t r = 0; r < header.revolutions; ++r) {
    const uint8_t* entry = bytes.data() + kTrackHeaderSize + kRevolutionEntrySize * r;
    ScpRevolution revolution;
    revolution.indexTime = ReadLe32(entry);
    revolution.count = ReadLe32(entry + 4);
    revolution.from = at + ReadLe32(entry + 8);
    total += revolution.count;
    track.revolutions.push_back(revolution);
  }
  if (total > static_cast<int64_t>(kMostTrackIntervals)) {
    why = name + ": its " + std::to_string(header.revolutions) + " revolutions hold " +
          Grouped(total) + " flux transitions, more than the " +
          Grouped(static_cast<int64_t>(kMostTrackIntervals)) + " a track is read with";
    return false;
  }
  for (size_t r = 0; r < track.revolutions.size(); ++r) {
    const ScpRevolution& revolution = track.revolutions[r];
    if (revolution.from + 2 * revolution.count > size) {
      why = name + ": revolution " + std::to_string(r + 1) + "'s flux (" +
            Grouped(revolution.count) + " intervals at " + Hex(revolution.from) +
            ") runs past the end of the file";
      return false;
    }
  }
  return true;
}

// No two revolutions share flux: each byte of the file is read once, so
// that a capture costs no more than its size.
bool NoFluxShared(const std::vector<ScpTrack>& tracks, std::string& why) {
  struct Stretch {
    int64_t from, to;
    size_t track;
    int32_t revolution;
  };
  std::vector<Stretch> stretches;
  for (size_t t = 0; t < tracks.size(); ++t) {
    for (size_t r = 0; r < tracks[t].revolutions.size(); ++r) {
      const ScpRevolution& revolution = tracks[t].revolutions[r];
      if (revolution.count > 0) {
        stretches.push_back({revolution.from, revolution.from + 2 * revolution.count, t,
                             static_cast<int32_t>(r) + 1});
      }
    }
  }
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
  for (size_t k = 1; k < stretches.size(); ++k) {
    const Stretch& before = stretches[k - 1];
    const Stretch& after = stretches[k];
    if (after.from < before.to) {
      why =
          tracks[after.track].name + ": revolution " + std::to_string(after.revolution) +
          "'s flux at " + Hex(after.from) + " is also that of " +
          (after.track == before.track ? "its revolution " + std::to_string(before.revolution)
                                       : "track " + std::to_string(tracks[before.track].entry) +
                                             "'s revolution " + std::to_string(before.revolution));
      return false;
    }
  }
  return true;
}

bool ReadTrackFlux(ByteSource& source, const ScpHeader& header, const ScpTrack& scp,
                   std::vector<uint8_t>& chunk, FluxTrack& track, std::string& why) {
  track.driveTrack = scp.place.driveTrack;
  track.head = scp.place.head;
  track.tickNanoseconds = kBaseResolution * (header.resolution + 1);
  track.intervals.clear();
  track.indexes.assign(1, 0);
  size_t total = 0;
  for (const ScpRevolution& revolution : scp.revolutions) {
    total += static_cast<size_t>(revolution.count);
  }
  track.intervals.reserve(scp.revolutions.size() == 1 ? 2 * total : total);
  uint64_t pending = 0;
  for (size_t r = 0; r < scp.revolutions.size(); ++r) {
    const ScpRevolution& revolution = scp.revolutions[r];
    if (!ReadIntervals(source, revolution.from, revolution.count, pending, chunk,
                       track.intervals)) {
      why = scp.name + ": revolution " + std::to_string(r + 1) + "'s flux could not be read";
      return false;
    }
    track.indexes.push_back(track.intervals.size());
  }
  if (scp.revolutions.size() == 1 && !track.intervals.empty()) {
    // One revolution is read twice round, so that the sector the index
    // cuts is whole: the time from its last transition to the index goes
    // with the first.
    const size_t lap = track.intervals.size();
    uint64_t sum = 0;
    for (size_t i = 0; i < lap; ++i) {
      sum += track.intervals[i];
    }
    const uint64_t indexTime = static_cast<uint64_t>(scp.revolutions.front().indexTime);
    const uint64_t rest = indexTime > sum ? indexTime - sum : 0;
    for (size_t i = 0; i < lap; ++i) {
      const uint64_t interval = track.intervals[i] + (i == 0 ? rest : 0);
      track.intervals.push_back(static_cast<uint32_t>(std::min<uint64_t>(interval, UINT32_MAX)));
    }
  }
  return true;
}

} // namespace

bool DecodeScp(ByteSource& source, int64_t size, DecodedFlux& out, std::string& why) {
  ScpHeader header;
  if (!ReadHeader(source, size, header, why)) {
    return false;
  }
  CaptureDecoder decoder;
  // A read-write capture keeps no checksum, and some tools keep none (0).
  if ((header.flags & kFlagReadWrite) == 0 && header.checksum != 0) {
    uint32_t sum = 0;
    if (!SumOfBytes(source, size, sum)) {
      why = "the SCP file could not be read";
      return false;
    }
    if (sum != header.checksum) {
      decoder.AddLine("the SCP checksum (" + Hex(header.checksum) + ") does not match its bytes (" +
                      Hex(sum) +
                      "): the file may be damaged; each sector still stands on its "
                      "own CRCs");
    }
  }
  const bool consecutive = ConsecutiveEntries(header);
  std::vector<ScpTrack> tracks;
  for (int32_t entry = 0; entry < kScpTableEntries; ++entry) {
    if (header.table[entry] == 0) {
      continue;
    }
    ScpTrack track;
    track.entry = entry;
    PlaceOfEntry(header, entry, consecutive, track.place);
    track.name = "SCP track " + std::to_string(entry) + " (cylinder " +
                 std::to_string(track.place.driveTrack) + " head " +
                 std::to_string(track.place.head) + ")";
    if (!ReadTrackHeader(source, size, header, track, why)) {
      return false;
    }
    tracks.push_back(std::move(track));
  }
  if (!NoFluxShared(tracks, why)) {
    return false;
  }
  std::vector<uint8_t> chunk(kReadChunk);
  FluxTrack flux;
  for (const ScpTrack& track : tracks) {
    if (!ReadTrackFlux(source, header, track, chunk, flux, why) || !decoder.AddTrack(flux, why)) {
      return false;
    }
  }
  if (decoder.TracksAdded() == 0) {
    why = "the SCP file holds no track";
    return false;
  }
  return decoder.Finish("SCP", out, why);
}

} // namespace d88
