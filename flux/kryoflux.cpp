// KryoFlux stream files, one per track, as their makers describe the
// stream (softpres.org/kryoflux:stream): flux blocks (Flux1 0E-FF, one
// byte; Flux2 00-07 and a byte; Flux3 0C and two bytes; Nop1-3 08-0A;
// Ovl16 0B, which adds 65,536 to the next flux) counted by their stream
// position, and out-of-band blocks (0D, a type, a 16-bit size) that the
// position skips: StreamInfo and StreamEnd (which check the position),
// Index (the position of the flux the index pulse fell in), KFInfo (text
// naming the sample clock, sck=), and EOF. Revolutions run from index to
// index.
#include <algorithm>
#include <set>
#include <utility>

#include "capture.h"
#include "decoders.h"
#include "flux.h"

namespace d88 {

namespace {

enum StreamBlock : uint8_t {
  kFlux2Last = 0x07,
  kNop1 = 0x08,
  kNop2 = 0x09,
  kNop3 = 0x0A,
  kOverflow16 = 0x0B,
  kFlux3 = 0x0C,
  kOutOfBand = 0x0D,
  kFlux1First = 0x0E,
};
enum OutOfBandType : uint8_t {
  kStreamInfo = 0x01,
  kIndex = 0x02,
  kStreamEnd = 0x03,
  kKfInfo = 0x04,
  kEndOfFile = 0x0D,
};
constexpr int32_t kOutOfBandHeader = 4;
// The sample clock of the KryoFlux board, when no KFInfo names another.
constexpr double kDefaultSampleClock = 18432000.0 * 73 / 14 / 4;
constexpr double kLowestSampleClock = 1e6, kHighestSampleClock = 1e9;

// The number after "sck=" in a KFInfo text; 0 where there is none.
double SampleClockIn(const uint8_t* text, size_t size) {
  const std::string info(reinterpret_cast<const char*>(text), size);
  const size_t at = info.find("sck=");
  if (at == std::string::npos) {
    return 0;
  }
  double value = 0, scale = 0;
  for (size_t k = at + 4; k < info.size(); ++k) {
    const char ch = info[k];
    if (ch >= '0' && ch <= '9') {
      if (scale == 0) {
        value = value * 10 + (ch - '0');
      } else {
        value += (ch - '0') * scale;
        scale /= 10;
      }
    } else if (ch == '.' && scale == 0) {
      scale = 0.1;
    } else {
      break;
    }
  }
  return value;
}

// The bytes a flux block takes: 0 for an out-of-band block.
int32_t FluxBlockSize(uint8_t op) {
  if (op <= kFlux2Last || op == kNop2) {
    return 2;
  }
  if (op == kNop3 || op == kFlux3) {
    return 3;
  }
  return op == kOutOfBand ? 0 : 1;
}

class StreamReader {
public:
  StreamReader(const uint8_t* bytes, size_t size, std::string name)
      : bytes(bytes), size(size), name(std::move(name)) {}

  // The first pass: the index positions and the sample clock, every
  // block's length checked.
  bool Survey(std::string& why) {
    uint32_t last = 0;
    for (size_t at = 0; at < size;) {
      const uint8_t op = bytes[at];
      if (op != kOutOfBand) {
        const int32_t length = FluxBlockSize(op);
        if (at + length > size) {
          why = name + ": it ends inside a flux block at byte " + std::to_string(at);
          return false;
        }
        at += length;
        continue;
      }
      const uint8_t* payload = nullptr;
      uint16_t length = 0;
      uint8_t type = 0;
      if (!OutOfBandAt(at, type, payload, length, why)) {
        return false;
      }
      if (type == kEndOfFile) {
        break;
      }
      if (type == kIndex) {
        if (length < 12) {
          why = name + ": its index block at byte " + std::to_string(at) + " is " +
                std::to_string(length) + " bytes, not 12";
          return false;
        }
        const uint32_t position = ReadLe32(payload);
        if (position < last) {
          why = name + ": its index block at byte " + std::to_string(at) +
                " goes back to stream position " + std::to_string(position) + " from " +
                std::to_string(last);
          return false;
        }
        last = position;
        indexPositions.push_back(position);
      } else if (type == kKfInfo) {
        const double clock = SampleClockIn(payload, length);
        if (clock != 0) {
          if (clock < kLowestSampleClock || clock > kHighestSampleClock) {
            // Its digits may make a number no integer holds.
            why = name + ": its KFInfo names a sample clock of " +
                  (clock > kHighestSampleClock
                       ? "more than " + Grouped(static_cast<int64_t>(kHighestSampleClock))
                       : std::to_string(static_cast<int64_t>(clock))) +
                  " Hz";
            return false;
          }
          sampleClock = clock;
        }
      }
      at += kOutOfBandHeader + length;
    }
    return true;
  }

  // The second pass: the intervals, the stream positions checked, the
  // index pulses placed.
  bool Read(FluxTrack& track, std::vector<std::string>& notes, std::string& why) {
    track.tickNanoseconds = 1e9 / sampleClock;
    track.intervals.clear();
    track.indexes.clear();
    uint64_t position = 0, overflow = 0;
    size_t nextIndex = 0;
    for (size_t at = 0; at < size;) {
      while (nextIndex < indexPositions.size() && position >= indexPositions[nextIndex]) {
        track.indexes.push_back(track.intervals.size());
        ++nextIndex;
      }
      const uint8_t op = bytes[at];
      uint32_t flux = 0;
      bool isFlux = true;
      if (op <= kFlux2Last) {
        flux = uint32_t{op} << 8 | bytes[at + 1];
      } else if (op == kFlux3) {
        flux = uint32_t{bytes[at + 1]} << 8 | bytes[at + 2];
      } else if (op >= kFlux1First) {
        flux = op;
      } else if (op == kOverflow16) {
        overflow += 0x10000;
        isFlux = false;
      } else if (op != kOutOfBand) {
        isFlux = false; // Nop1-3
      } else {
        const uint8_t* payload = nullptr;
        uint16_t length = 0;
        uint8_t type = 0;
        OutOfBandAt(at, type, payload, length, why);
        if (type == kEndOfFile) {
          break;
        }
        if ((type == kStreamInfo || type == kStreamEnd) && length >= 8 &&
            ReadLe32(payload) != position) {
          why = name + ": its " + (type == kStreamInfo ? "StreamInfo" : "StreamEnd") +
                " block at byte " + std::to_string(at) + " says stream position " +
                std::to_string(ReadLe32(payload)) + ", but " + std::to_string(position) +
                " bytes of flux came before it";
          return false;
        }
        if (type == kStreamEnd && length >= 8 && ReadLe32(payload + 4) != 0) {
          notes.push_back(name + ": the drive's stream ended with error " +
                          std::to_string(ReadLe32(payload + 4)) +
                          (ReadLe32(payload + 4) == 1 ? " (its buffer overflowed: flux may be "
                                                        "missing)"
                                                      : " (no index pulse was seen)"));
        }
        at += kOutOfBandHeader + length;
        continue;
      }
      const int32_t length = FluxBlockSize(op);
      at += length;
      position += length;
      if (isFlux) {
        if (track.intervals.size() >= kMostTrackIntervals) {
          why = name + ": it holds more than " +
                Grouped(static_cast<int64_t>(kMostTrackIntervals)) +
                " flux transitions, more than a track is read with";
          return false;
        }
        track.intervals.push_back(
            static_cast<uint32_t>(std::min<uint64_t>(flux + overflow, UINT32_MAX)));
        overflow = 0;
      }
    }
    while (nextIndex < indexPositions.size()) {
      track.indexes.push_back(track.intervals.size());
      ++nextIndex;
    }
    return true;
  }

private:
  bool OutOfBandAt(size_t at, uint8_t& type, const uint8_t*& payload, uint16_t& length,
                   std::string& why) const {
    if (at + 2 > size) {
      why = name + ": it ends inside an out-of-band block at byte " + std::to_string(at);
      return false;
    }
    type = bytes[at + 1];
    if (type == kEndOfFile) {
      return true; // its size field is not one
    }
    if (at + kOutOfBandHeader > size) {
      why = name + ": it ends inside an out-of-band block at byte " + std::to_string(at);
      return false;
    }
    length = ReadLe16(bytes + at + 2);
    if (at + kOutOfBandHeader + length > size) {
      why = name + ": its out-of-band block at byte " + std::to_string(at) + " says " +
            std::to_string(length) + " bytes, past the end of the file";
      return false;
    }
    payload = bytes + at + kOutOfBandHeader;
    return true;
  }

  const uint8_t* bytes;
  size_t size;
  std::string name;
  std::vector<uint32_t> indexPositions;
  double sampleClock = kDefaultSampleClock;
};

} // namespace

struct KryoFluxSet::State {
  CaptureDecoder decoder;
  FluxTrack track;
  std::set<std::pair<int32_t, int32_t>> added;
};

KryoFluxSet::KryoFluxSet() : state(new State) {
}
KryoFluxSet::~KryoFluxSet() = default;

bool KryoFluxSet::AddFile(int32_t cylinder, int32_t head, const uint8_t* bytes, size_t size,
                          std::string& why) {
  const std::string name =
      "KryoFlux stream of cylinder " + std::to_string(cylinder) + " head " + std::to_string(head);
  if (cylinder < 0 || cylinder > 255 || head < 0 || head > 1) {
    why = name + ": a stream file is of a cylinder 0 to 255 and head 0 or 1";
    return false;
  }
  if (state->added.count({cylinder, head}) > 0) {
    why = name + ": that track's stream was already added";
    return false;
  }
  StreamReader reader(bytes, size, name);
  std::vector<std::string> notes;
  state->track.driveTrack = cylinder;
  state->track.head = head;
  if (!reader.Survey(why) || !reader.Read(state->track, notes, why) ||
      !state->decoder.AddTrack(state->track, why)) {
    return false;
  }
  for (std::string& note : notes) {
    state->decoder.AddLine(std::move(note));
  }
  state->added.insert({cylinder, head});
  return true;
}

bool KryoFluxSet::Finish(DecodedFlux& out, std::string& why) {
  if (state->added.empty()) {
    why = "no KryoFlux stream file was added";
    return false;
  }
  return state->decoder.Finish("KryoFlux stream", out, why);
}

} // namespace d88
