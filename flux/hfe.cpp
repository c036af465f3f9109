// HFE images of the HxC floppy emulator, as its maker describes them
// (hxc2001.com, "SDCard HxC Floppy Emulator HFE file format"): a 512-byte
// header ("HXCPICFE" for version 1, "HXCHFEV3" for version 3; revision,
// tracks, sides, encoding, bit rate in kbit/s, ..., the offset of the
// track list in 512-byte blocks), the track list (each track's offset in
// blocks and its length in bytes, both sides), and the tracks: blocks of
// 512 bytes, 256 of side 0 then 256 of side 1, each byte 8 cells, the
// first in its least significant bit. One revolution of cells from the
// index; FM is usually kept at twice its rate, a clock and a data cell
// each doubled. Version 3 adds opcodes among the bytes (read with the
// first cell in the most significant bit): F0 nothing, F1 the index, F2
// and a new cell length in 36 MHz ticks, F3 and a count of cells to skip
// of the next byte, F4 a byte of weak cells.
#include <algorithm>
#include <cstring>

#include "capture.h"
#include "flux.h"

namespace d88 {

namespace {

constexpr int32_t kBlockSize = 512;
constexpr int32_t kSideBlock = 256;
constexpr int32_t kHeaderSize = 512;
constexpr double kV3TicksPerSecond = 36e6;

enum HfeV3Opcode : uint8_t {
  kOpNop = 0xF0,
  kOpIndex = 0xF1,
  kOpBitRate = 0xF2,
  kOpSkipBits = 0xF3,
  kOpRandom = 0xF4,
};

uint8_t Reversed(uint8_t byte) {
  byte = static_cast<uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
  byte = static_cast<uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
  return static_cast<uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

struct HfeHeader {
  bool version3 = false;
  int32_t tracks = 0, sides = 0, kbits = 0;
  int64_t trackList = 0;
};

// Turns cells into intervals: `Cell` for each cell, its length in ticks.
struct IntervalMaker {
  std::vector<uint32_t>& intervals;
  uint64_t since = 0; // ticks since the last transition
  void Cell(bool transition, uint32_t ticks) {
    since += ticks;
    if (transition) {
      intervals.push_back(static_cast<uint32_t>(std::min<uint64_t>(since, UINT32_MAX)));
      since = 0;
    }
  }
};

// One lap of a side's cells, version 1: each byte's cells from its least
// significant bit.
void LapV1(const std::vector<uint8_t>& side, IntervalMaker& maker) {
  for (const uint8_t byte : side) {
    for (int32_t bit = 0; bit < 8; ++bit) {
      maker.Cell(((byte >> bit) & 1) != 0, 1);
    }
  }
}

// One lap of a side's cells, version 3, with its opcodes; `ticks` is the
// cell's length, which F2 changes. Weak cells are read as no flux.
bool LapV3(const std::vector<uint8_t>& side, uint32_t& ticks, IntervalMaker& maker,
           const std::string& name, std::string& why) {
  const size_t size = side.size();
  for (size_t k = 0; k < size; ++k) {
    const uint8_t byte = Reversed(side[k]);
    int32_t cells = 8;
    uint8_t value = byte;
    switch (byte) {
    case kOpNop:
    case kOpIndex:
      continue;
    case kOpBitRate:
      if (k + 1 >= size || Reversed(side[k + 1]) == 0) {
        why = name + ": its bit-rate opcode at byte " + std::to_string(k) + " sets no cell length";
        return false;
      }
      ticks = Reversed(side[++k]);
      continue;
    case kOpSkipBits:
      if (k + 2 >= size || Reversed(side[k + 1]) == 0 || Reversed(side[k + 1]) > 7) {
        why = name + ": its skip-bits opcode at byte " + std::to_string(k) +
              " skips no 1 to 7 cells of a byte";
        return false;
      }
      cells = 8 - Reversed(side[++k]);
      value = Reversed(side[++k]);
      if (value == kOpRandom) {
        value = 0;
      }
      break;
    case kOpRandom:
      value = 0;
      break;
    default:
      break;
    }
    for (int32_t bit = cells - 1; bit >= 0; --bit) {
      maker.Cell(((value >> bit) & 1) != 0, ticks);
    }
  }
  return true;
}

bool ReadHeader(ByteSource& source, int64_t size, HfeHeader& header, std::string& why) {
  uint8_t bytes[kHeaderSize];
  if (size < kHeaderSize || source.ReadAt(0, bytes, kHeaderSize) != kHeaderSize) {
    why = "the HFE header is not whole";
    return false;
  }
  if (std::memcmp(bytes, "HXCHFEV3", 8) == 0) {
    header.version3 = true;
  } else if (std::memcmp(bytes, "HXCPICFE", 8) != 0) {
    why = "the HFE header's signature is neither HXCPICFE nor HXCHFEV3";
    return false;
  }
  header.tracks = bytes[9];
  header.sides = bytes[10];
  header.kbits = ReadLe16(bytes + 12);
  header.trackList = int64_t{ReadLe16(bytes + 18)} * kBlockSize;
  if (bytes[8] > 1) {
    why = "the HFE header's revision is " + std::to_string(bytes[8]) + ": 0 or 1 is read";
    return false;
  }
  if (header.tracks == 0) {
    why = "the HFE header's track count is 0";
    return false;
  }
  if (header.sides < 1 || header.sides > 2) {
    why = "the HFE header's side count is " + std::to_string(header.sides) + ": it is 1 or 2";
    return false;
  }
  if (header.kbits == 0) {
    why = "the HFE header's bit rate is 0 kbit/s";
    return false;
  }
  if (header.trackList + 4 * header.tracks > size) {
    why = "the HFE track list (at block " + std::to_string(header.trackList / kBlockSize) +
          ") runs past the end of the file";
    return false;
  }
  return true;
}

// Where a cylinder's track data, `length` bytes from `at`, ends: side 1's
// last byte, in the last block's second half.
int64_t EndOfCylinder(int64_t at, int32_t length) {
  const int32_t perSide = length / 2;
  const int32_t blocks = (perSide + kSideBlock - 1) / kSideBlock;
  return blocks == 0 ? at
                     : at + int64_t{blocks - 1} * kBlockSize + kSideBlock +
                           (perSide - int64_t{blocks - 1} * kSideBlock);
}

// A cylinder's track data as the track list gives it.
struct CylinderPlace {
  int64_t at = 0;     // in bytes
  int32_t length = 0; // of both sides
  int64_t end = 0;    // after its last byte
};

std::vector<CylinderPlace> PlacesOf(const std::vector<uint8_t>& list, int32_t tracks) {
  std::vector<CylinderPlace> places(static_cast<size_t>(tracks));
  for (int32_t t = 0; t < tracks; ++t) {
    CylinderPlace& place = places[static_cast<size_t>(t)];
    place.at = int64_t{ReadLe16(list.data() + 4 * t)} * kBlockSize;
    place.length = ReadLe16(list.data() + 4 * t + 2);
    place.end = EndOfCylinder(place.at, place.length);
  }
  return places;
}

// No two cylinders share track data: each byte of the file is read once,
// so that an image costs no more than its size.
bool NoDataShared(const std::vector<CylinderPlace>& places, std::string& why) {
  struct Stretch {
    int64_t from, to;
    int32_t cylinder;
  };
  std::vector<Stretch> stretches;
  for (size_t t = 0; t < places.size(); ++t) {
    if (places[t].end > places[t].at) {
      stretches.push_back({places[t].at, places[t].end, static_cast<int32_t>(t)});
    }
  }
  std::stable_sort(stretches.begin(), stretches.end(),
                   [](const Stretch& a, const Stretch& b) { return a.from < b.from; });
  for (size_t k = 1; k < stretches.size(); ++k) {
    if (stretches[k].from < stretches[k - 1].to) {
      why = "HFE cylinder " + std::to_string(stretches[k].cylinder) + ": its track data at block " +
            std::to_string(stretches[k].from / kBlockSize) + " is also that of cylinder " +
            std::to_string(stretches[k - 1].cylinder);
      return false;
    }
  }
  return true;
}

// The bytes of both sides of one cylinder, which lies within the file.
bool ReadCylinder(ByteSource& source, const CylinderPlace& place, std::vector<uint8_t> (&sides)[2],
                  const std::string& name, std::string& why) {
  const int32_t perSide = place.length / 2;
  const int32_t blocks = (perSide + kSideBlock - 1) / kSideBlock;
  std::vector<uint8_t> bytes(static_cast<size_t>(place.end - place.at));
  if (!bytes.empty() && source.ReadAt(place.at, bytes.data(), static_cast<int32_t>(bytes.size())) !=
                            static_cast<int32_t>(bytes.size())) {
    why = name + ": its track could not be read";
    return false;
  }
  for (int32_t s = 0; s < 2; ++s) {
    sides[s].clear();
    for (int32_t b = 0; b < blocks; ++b) {
      const int32_t from = b * kBlockSize + s * kSideBlock;
      const int32_t take = std::min(kSideBlock, perSide - b * kSideBlock);
      if (from + take <= static_cast<int32_t>(bytes.size())) {
        sides[s].insert(sides[s].end(), bytes.begin() + from, bytes.begin() + from + take);
      }
    }
  }
  return true;
}

} // namespace

bool DecodeHfe(ByteSource& source, int64_t size, DecodedFlux& out, std::string& why) {
  HfeHeader header;
  if (!ReadHeader(source, size, header, why)) {
    return false;
  }
  std::vector<uint8_t> list(static_cast<size_t>(4 * header.tracks));
  if (source.ReadAt(header.trackList, list.data(), static_cast<int32_t>(list.size())) !=
      static_cast<int32_t>(list.size())) {
    why = "the HFE track list could not be read";
    return false;
  }
  const std::vector<CylinderPlace> places = PlacesOf(list, header.tracks);
  // Past the end first: a lying offset is named as such.
  for (size_t t = 0; t < places.size(); ++t) {
    if (places[t].end > size) {
      why = "HFE cylinder " + std::to_string(t) + ": its " + std::to_string(places[t].length) +
            " bytes at block " + std::to_string(places[t].at / kBlockSize) +
            " run past the end of the file";
      return false;
    }
  }
  if (!NoDataShared(places, why)) {
    return false;
  }
  // The cell: half a data bit of MFM at the header's rate.
  const double cellNanoseconds = 5e5 / header.kbits;
  const uint32_t v3Ticks =
      static_cast<uint32_t>(std::max(1.0, kV3TicksPerSecond * cellNanoseconds / 1e9 + 0.5));
  CaptureDecoder decoder;
  FluxTrack track;
  std::vector<uint8_t> sides[2];
  for (int32_t t = 0; t < header.tracks; ++t) {
    const std::string cylinder = "HFE cylinder " + std::to_string(t);
    if (!ReadCylinder(source, places[static_cast<size_t>(t)], sides, cylinder, why)) {
      return false;
    }
    for (int32_t s = 0; s < header.sides; ++s) {
      track.driveTrack = t;
      track.head = s;
      track.intervals.clear();
      track.tickNanoseconds = header.version3 ? 1e9 / kV3TicksPerSecond : cellNanoseconds;
      IntervalMaker maker{track.intervals};
      // Twice round, so that a sector across the end of the lap is whole.
      uint32_t ticks = v3Ticks;
      size_t lap = 0;
      for (int32_t round = 0; round < 2; ++round) {
        if (header.version3) {
          if (!LapV3(sides[s], ticks, maker, cylinder + " side " + std::to_string(s), why)) {
            return false;
          }
        } else {
          LapV1(sides[s], maker);
        }
        if (round == 0) {
          lap = track.intervals.size();
        }
      }
      track.indexes = {0, lap};
      if (!decoder.AddTrack(track, why)) {
        return false;
      }
    }
  }
  return decoder.Finish(header.version3 ? "HFE v3" : "HFE", out, why);
}

} // namespace d88
