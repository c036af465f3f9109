// Writes tracks of a test disk as IBM MFM or FM cells, reads them as flux
// through a drive that drifts and jitters, and writes the flux in each
// container. Its own CRC and its own cell coding, apart from the decoder's.
#include "flux_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>

namespace d88 {

namespace {

constexpr double kPi = 3.14159265358979323846;

uint16_t CrcBits(uint16_t crc, uint8_t byte) {
  for (int32_t bit = 7; bit >= 0; --bit) {
    const bool top = ((crc >> 15) ^ (byte >> bit)) & 1;
    crc = static_cast<uint16_t>(crc << 1);
    if (top) {
      crc ^= 0x1021;
    }
  }
  return crc;
}

// Cells of a track, a byte each, with the bytes' CRC kept along.
class CellWriter {
public:
  explicit CellWriter(bool fm) : fm(fm) {}

  void Byte(uint8_t byte) {
    crc = CrcBits(crc, byte);
    for (int32_t bit = 7; bit >= 0; --bit) {
      const uint8_t data = (byte >> bit) & 1;
      Cell(fm ? 1 : (last == 0 && data == 0 ? 1 : 0));
      Cell(data);
      last = data;
    }
  }
  void Bytes(uint8_t byte, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
      Byte(byte);
    }
  }
  // A mark with clock bits `clock` (FM), or three syncs A1 missing a clock
  // and then the mark (MFM); the CRC starts over.
  void Mark(uint8_t mark, uint8_t fmClock) {
    crc = 0xFFFF;
    if (fm) {
      crc = CrcBits(crc, mark);
      for (int32_t bit = 7; bit >= 0; --bit) {
        Cell((fmClock >> bit) & 1);
        Cell((mark >> bit) & 1);
      }
      last = mark & 1;
      return;
    }
    for (int32_t k = 0; k < 3; ++k) {
      crc = CrcBits(crc, 0xA1);
      for (int32_t bit = 15; bit >= 0; --bit) {
        Cell((0x4489 >> bit) & 1);
      }
    }
    last = 1;
    Byte(mark);
  }
  // The MFM index mark: three C2 missing a clock, then FC.
  void IndexMark() {
    if (fm) {
      Mark(0xFC, 0xD7);
      return;
    }
    for (int32_t k = 0; k < 3; ++k) {
      for (int32_t bit = 15; bit >= 0; --bit) {
        Cell((0x5224 >> bit) & 1);
      }
    }
    last = 0;
    Byte(0xFC);
  }
  void Crc(bool right) {
    const uint16_t value = static_cast<uint16_t>(right ? crc : crc ^ 0x5A5A);
    Byte(static_cast<uint8_t>(value >> 8));
    Byte(static_cast<uint8_t>(value));
  }
  int64_t Size() const { return static_cast<int64_t>(cells.size()); }
  std::vector<uint8_t> cells;

private:
  void Cell(uint8_t value) { cells.push_back(value); }
  bool fm;
  uint8_t last = 0;
  uint16_t crc = 0xFFFF;
};

struct FieldPlaces {
  int64_t idStart = 0, dataStart = 0, dataEnd = 0; // cells
};

bool IsFmTrack(const TestTrack& track) {
  return std::any_of(track.begin(), track.end(),
                     [](const TestSector& sector) { return sector.density == 0x40; });
}

int32_t DefaultGap3(bool fm, uint8_t n) {
  static constexpr int32_t kMfm[] = {27, 54, 84, 116, 116, 116, 116, 116};
  static constexpr int32_t kFm[] = {27, 42, 58, 58, 58, 58, 58, 58};
  return (fm ? kFm : kMfm)[n < 7 ? n : 7];
}

// The bytes the track's fields take with gap 3 of `gap3` bytes.
int64_t FieldsLength(const TestTrack& track, bool fm, int32_t gap3) {
  const int64_t sync = fm ? 6 : 12, marks = fm ? 1 : 4, gap2 = fm ? 11 : 22;
  int64_t bytes = fm ? 40 + 6 + 1 + 26 : 80 + 12 + 4 + 50;
  for (const TestSector& sector : track) {
    bytes += sync + marks + 4 + 2 + gap2;
    if (sector.status != 0xF0) {
      bytes += sync + marks + static_cast<int64_t>(sector.data.size()) + 2;
    }
    bytes += gap3;
  }
  return bytes;
}

// Flips `flips` bits of `data`, different ones for each revolution.
void FlipBits(std::vector<uint8_t>& data, int32_t revolution, int32_t flips) {
  const int64_t bits = static_cast<int64_t>(data.size()) * 8;
  for (int32_t k = 0; k < flips && bits > 0; ++k) {
    const int64_t bit = (101 + 13 * int64_t{revolution} + 61 * int64_t{k}) % bits;
    data[static_cast<size_t>(bit / 8)] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
  }
}

const WeakSector* WeakOf(const CaptureOptions& options, int32_t diskTrack, uint8_t r,
                         int32_t revolution) {
  for (const WeakSector& weak : options.weak) {
    if (weak.track == diskTrack && weak.r == r &&
        std::find(weak.revolutions.begin(), weak.revolutions.end(), revolution) !=
            weak.revolutions.end()) {
      return &weak;
    }
  }
  return nullptr;
}

// Whether a sector of `diskTrack` reads weak in `revolution`.
bool AnyWeakOn(const CaptureOptions& options, int32_t diskTrack, int32_t revolution) {
  return std::any_of(options.weak.begin(), options.weak.end(), [&](const WeakSector& weak) {
    return weak.track == diskTrack && std::find(weak.revolutions.begin(), weak.revolutions.end(),
                                                revolution) != weak.revolutions.end();
  });
}

// The cells of a track as read in `revolution` (0 for no weak reads), and
// where its fields are.
std::vector<uint8_t> WriteTrack(const TestTrack& track, bool highDensity, double rpm,
                                const CaptureOptions& options, int32_t diskTrack,
                                int32_t revolution, std::vector<FieldPlaces>& places, bool& fm,
                                double& cellNanoseconds) {
  fm = IsFmTrack(track);
  const double kbits = (highDensity ? 500.0 : 250.0) / (fm ? 2 : 1);
  cellNanoseconds = 1e6 / kbits / 2;
  const int64_t trackCells = std::llround(60e9 / rpm / cellNanoseconds);
  const int64_t trackBytes = trackCells / 16;
  int32_t gap3 = track.empty() ? 0 : DefaultGap3(fm, track.front().n);
  while (gap3 > 8 && FieldsLength(track, fm, gap3) > trackBytes - 16) {
    --gap3;
  }
  if (FieldsLength(track, fm, gap3) > trackBytes - 16) {
    throw std::invalid_argument("the track's sectors do not fit on a track");
  }
  const uint8_t gapByte = fm ? 0xFF : 0x4E;
  const int32_t sync = fm ? 6 : 12;
  CellWriter out(fm);
  out.Bytes(gapByte, fm ? 40 : 80);
  out.Bytes(0x00, sync);
  out.IndexMark();
  out.Bytes(gapByte, fm ? 26 : 50);
  places.clear();
  for (const TestSector& sector : track) {
    FieldPlaces place;
    out.Bytes(0x00, sync);
    place.idStart = out.Size();
    out.Mark(0xFE, 0xC7);
    for (const uint8_t byte : {sector.c, sector.h, sector.r, sector.n}) {
      out.Byte(byte);
    }
    out.Crc(sector.status != 0xA0);
    out.Bytes(gapByte, fm ? 11 : 22);
    if (sector.status != 0xF0) {
      out.Bytes(0x00, sync);
      place.dataStart = out.Size();
      out.Mark(sector.deleted == 0x10 ? 0xF8 : 0xFB, 0xC7);
      std::vector<uint8_t> data = sector.data;
      const WeakSector* weak = WeakOf(options, diskTrack, sector.r, revolution);
      if (weak != nullptr && weak->crcFollows) {
        FlipBits(data, revolution, weak->flips);
      }
      for (const uint8_t byte : data) {
        out.Byte(byte);
      }
      out.Crc(sector.status != 0xB0);
      if (weak != nullptr && !weak->crcFollows) {
        // Flipped after the CRC: the read's CRC fails.
        std::vector<uint8_t> flipped = sector.data;
        FlipBits(flipped, revolution, weak->flips);
        CellWriter again(fm);
        again.Mark(sector.deleted == 0x10 ? 0xF8 : 0xFB, 0xC7);
        for (const uint8_t byte : flipped) {
          again.Byte(byte);
        }
        std::copy(again.cells.begin(), again.cells.end(),
                  out.cells.begin() + static_cast<std::ptrdiff_t>(place.dataStart));
      }
      place.dataEnd = out.Size();
    }
    out.Bytes(gapByte, gap3);
    places.push_back(place);
  }
  while (out.Size() + 16 <= trackCells) {
    out.Byte(gapByte);
  }
  while (out.Size() < trackCells) {
    out.cells.push_back(out.cells.back() == 1 || fm ? 0 : 1);
  }
  return std::move(out.cells);
}

double RpmOf(const TestDisk& disk, const CaptureOptions& options) {
  return options.rpm > 0 ? options.rpm : disk.mediaType == 0x20 ? 360.0 : 300.0;
}

void AppendLe32(Bytes& out, uint32_t value) {
  out.resize(out.size() + 4);
  PutLe32(out, out.size() - 4, value);
}
void AppendBe16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// Transition times as whole ticks from `origin`, `tick` ns each.
std::vector<int64_t> Ticks(const std::vector<double>& times, double origin, double tick) {
  std::vector<int64_t> ticks;
  ticks.reserve(times.size());
  for (const double t : times) {
    // Rounded half away from zero, as std::llround, without its call for
    // each of millions of transitions.
    const double x = (t - origin) / tick;
    ticks.push_back(x >= 0 ? static_cast<int64_t>(x + 0.5) : -static_cast<int64_t>(0.5 - x));
  }
  return ticks;
}

uint8_t Reversed(uint8_t byte) {
  uint8_t out = 0;
  for (int32_t bit = 0; bit < 8; ++bit) {
    out = static_cast<uint8_t>(out | ((byte >> bit) & 1) << (7 - bit));
  }
  return out;
}

} // namespace

std::vector<DriveTrackOf> DriveTracks(const TestDisk& disk, const CaptureOptions& options) {
  std::vector<DriveTrackOf> tracks;
  for (size_t t = 0; t < disk.tracks.size(); ++t) {
    if (disk.tracks[t].empty()) {
      continue;
    }
    const int32_t cylinder = static_cast<int32_t>(t / 2), head = static_cast<int32_t>(t % 2);
    for (int32_t k = 0; k < options.tracksPerCylinder; ++k) {
      if (k > 0 && options.evenTracksOnly) {
        break;
      }
      tracks.push_back({cylinder * options.tracksPerCylinder + k, head, static_cast<int32_t>(t)});
    }
  }
  std::sort(tracks.begin(), tracks.end(), [](const DriveTrackOf& a, const DriveTrackOf& b) {
    return a.driveTrack != b.driveTrack ? a.driveTrack < b.driveTrack : a.head < b.head;
  });
  return tracks;
}

namespace {

// The draws of a drive track's read: where its index falls, then its flux.
std::mt19937 TrackRandom(const CaptureOptions& options, const DriveTrackOf& which) {
  return std::mt19937(options.seed * 7919u + static_cast<uint32_t>(which.driveTrack) * 131u +
                      static_cast<uint32_t>(which.head));
}

// All of a captured track but its flux: its cells as written (no weak
// reads), and `index`, the cell where the index hole falls, drawn from
// `random` where it falls in a gap.
CapturedTrack WrittenLap(const TestDisk& disk, const CaptureOptions& options,
                         const DriveTrackOf& which, std::mt19937& random, int64_t& index) {
  const TestTrack& track = disk.tracks.at(static_cast<size_t>(which.diskTrack));
  CapturedTrack out;
  out.driveTrack = which.driveTrack;
  out.head = which.head;
  std::vector<FieldPlaces> places;
  out.writtenCells = WriteTrack(track, disk.mediaType == 0x20, RpmOf(disk, options), options,
                                which.diskTrack, 0, places, out.fm, out.cellNanoseconds);
  const std::vector<uint8_t>& written = out.writtenCells;
  const int64_t length = static_cast<int64_t>(written.size());
  // Where the index hole is on the track: inside a sector's data, or in
  // the gap between the last sector and the first, with room after it.
  index = 0;
  const int64_t firstField = places.empty() ? length : places.front().idStart;
  if (options.indexInSector != 0) {
    for (size_t s = 0; s < track.size(); ++s) {
      if (track[s].r == options.indexInSector && places[s].dataEnd > 0) {
        index = (places[s].dataStart + places[s].dataEnd) / 2;
      }
    }
  } else {
    const int64_t lastEnd =
        places.empty() ? 0 : std::max(places.back().dataEnd, places.back().idStart + 400);
    const int64_t from = lastEnd + 16 * 8, to = length + firstField - 16 * 40;
    index = to > from ? (from + static_cast<int64_t>(random() % static_cast<uint32_t>(to - from))) %
                            length
                      : 0;
  }
  out.gapCellsAfterIndex = static_cast<int32_t>(
      options.indexInSector != 0 ? 0 : (firstField - 16 * 12 - index + length) % length);
  out.gapCellsAtStart = static_cast<int32_t>(firstField - 16 * 12);
  out.lapCells.resize(written.size());
  for (int64_t k = 0; k < length; ++k) {
    out.lapCells[static_cast<size_t>(k)] = written[static_cast<size_t>((index + k) % length)];
  }
  return out;
}

} // namespace

CapturedTrack CaptureTrack(const TestDisk& disk, const CaptureOptions& options,
                           const DriveTrackOf& which) {
  const TestTrack& track = disk.tracks.at(static_cast<size_t>(which.diskTrack));
  const bool highDensity = disk.mediaType == 0x20;
  const double rpm = RpmOf(disk, options);
  std::mt19937 random = TrackRandom(options, which);
  int64_t index = 0;
  CapturedTrack out = WrittenLap(disk, options, which, random, index);
  const std::vector<uint8_t>& written = out.writtenCells;
  const int64_t length = static_cast<int64_t>(written.size());
  std::vector<FieldPlaces> places;

  // The drive: a lead-in before the first index, the revolutions, a tail.
  // Each transition off by up to the jitter, either way: one 32-bit draw
  // each (a double of 53 random bits would take two, and half the time).
  const double spread = options.jitterPercent / 100;
  const auto jitter = [&random, spread] {
    return spread * (2.0 * (static_cast<double>(random()) / 4294967296.0) - 1.0);
  };
  const double driftPhase = std::uniform_real_distribution<double>(0, 2 * kPi)(random);
  const double driftPeriod = 60e9 / rpm * 0.37; // ns: a slow wander
  const int64_t leadIn = length / 7, tail = length / 5;
  double time = 0;
  std::vector<double> times;
  std::vector<double> indexes;
  for (int32_t revolution = 0; revolution <= options.revolutions + 1; ++revolution) {
    // The track as written, but where a weak sector reads otherwise.
    std::vector<uint8_t> weakCells;
    const std::vector<uint8_t>* cells = &written;
    if (revolution >= 1 && revolution <= options.revolutions &&
        AnyWeakOn(options, which.diskTrack, revolution)) {
      weakCells = WriteTrack(track, highDensity, rpm, options, which.diskTrack, revolution, places,
                             out.fm, out.cellNanoseconds);
      cells = &weakCells;
    }
    int64_t from = 0, to = length;
    if (revolution == 0) {
      from = length - leadIn;
    } else if (revolution == options.revolutions + 1) {
      to = tail;
    }
    if (revolution >= 1) {
      indexes.push_back(time);
    }
    double cell = out.cellNanoseconds;
    // The cell's place in the track, wrapped by hand: a division a cell
    // would be most of the encoder's time.
    int64_t at = (index + from) % length;
    for (int64_t k = from; k < to; ++k) {
      if ((k - from) % 32 == 0) { // the drift is slow: its sine now and then
        cell = out.cellNanoseconds * (1 + options.driftPercent / 100 *
                                              std::sin(2 * kPi * time / driftPeriod + driftPhase));
      }
      if ((*cells)[static_cast<size_t>(at)] != 0) {
        times.push_back(time + cell * (0.5 + jitter()));
      }
      time += cell;
      at = at + 1 == length ? 0 : at + 1;
    }
  }
  const double origin = indexes.front();
  for (double& t : times) {
    t -= origin;
  }
  for (double& t : indexes) {
    t -= origin;
  }
  out.transitions = std::move(times);
  out.indexes = std::move(indexes);
  return out;
}

Bytes ScpCapture(const TestDisk& disk, const CaptureOptions& options) {
  constexpr double kTick = 25.0;
  const std::vector<DriveTrackOf> tracks = DriveTracks(disk, options);
  bool oneSided = true;
  for (const DriveTrackOf& which : tracks) {
    oneSided = oneSided && which.head == 0;
  }
  Bytes out(0x2B0, 0);
  std::memcpy(out.data(), "SCP", 3);
  out[0x03] = 0x19;
  out[0x04] = 0x80;
  out[0x05] = static_cast<uint8_t>(options.revolutions);
  out[0x08] = 0x01; // read from the index
  out[0x0A] = oneSided ? 1 : 0;
  int32_t first = 167, last = 0;
  for (const DriveTrackOf& which : tracks) {
    const int32_t entry = which.driveTrack * 2 + which.head;
    first = std::min(first, entry);
    last = std::max(last, entry);
    const CapturedTrack captured = CaptureTrack(disk, options, which);
    const size_t header = out.size();
    PutLe32(out, 0x10 + 4 * static_cast<size_t>(entry), static_cast<uint32_t>(header));
    out.resize(header + 4 + 12 * static_cast<size_t>(options.revolutions), 0);
    std::memcpy(out.data() + header, "TRK", 3);
    out[header + 3] = static_cast<uint8_t>(entry);
    const std::vector<int64_t> ticks = Ticks(captured.transitions, 0, kTick);
    size_t next = 0;
    while (next < ticks.size() && captured.transitions[next] < 0) {
      ++next;
    }
    // The flux runs on across each index: the first interval of a
    // revolution is from the last transition of the one before.
    int64_t previous = 0;
    for (int32_t r = 0; r < options.revolutions; ++r) {
      const int64_t start = std::llround(captured.indexes[r] / kTick);
      const int64_t end = std::llround(captured.indexes[r + 1] / kTick);
      const size_t data = out.size();
      uint32_t count = 0;
      for (; next < ticks.size() && ticks[next] < end; ++next) {
        int64_t interval = ticks[next] - previous;
        previous = ticks[next];
        while (interval >= 0x10000) {
          AppendBe16(out, 0);
          interval -= 0x10000;
          ++count;
        }
        AppendBe16(out, static_cast<uint32_t>(std::max<int64_t>(interval, 1)));
        ++count;
      }
      const size_t entryAt = header + 4 + 12 * static_cast<size_t>(r);
      PutLe32(out, entryAt, static_cast<uint32_t>(end - start));
      PutLe32(out, entryAt + 4, count);
      PutLe32(out, entryAt + 8, static_cast<uint32_t>(data - header));
    }
  }
  out[0x06] = static_cast<uint8_t>(first);
  out[0x07] = static_cast<uint8_t>(last);
  uint32_t sum = 0;
  for (size_t k = 0x10; k < out.size(); ++k) {
    sum += out[k];
  }
  PutLe32(out, 0x0C, sum);
  return out;
}

std::vector<std::pair<std::string, Bytes>> KryoFluxCapture(const TestDisk& disk,
                                                           const CaptureOptions& options) {
  constexpr double kSampleClock = 18432000.0 * 73 / 14 / 4; // 24.03 MHz
  const double tick = 1e9 / kSampleClock;
  std::vector<std::pair<std::string, Bytes>> files;
  for (const DriveTrackOf& which : DriveTracks(disk, options)) {
    const CapturedTrack captured = CaptureTrack(disk, options, which);
    Bytes out;
    const auto outOfBand = [&out](uint8_t type, const Bytes& payload) {
      out.push_back(0x0D);
      out.push_back(type);
      out.push_back(static_cast<uint8_t>(payload.size()));
      out.push_back(static_cast<uint8_t>(payload.size() >> 8));
      out.insert(out.end(), payload.begin(), payload.end());
    };
    const std::string info = "name=KryoFlux DiskSystem, version=3.00s, sck=24027428.5714285, "
                             "ick=3003428.5714285625";
    outOfBand(0x04, Bytes(info.begin(), info.end()));
    const double origin = captured.transitions.front() - 3000;
    const std::vector<int64_t> ticks = Ticks(captured.transitions, origin, tick);
    uint32_t position = 0;
    int64_t previous = 0;
    size_t index = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
      int64_t flux = std::max<int64_t>(ticks[i] - previous, 1);
      while (flux >= 0x10000) {
        out.push_back(0x0B);
        ++position;
        flux -= 0x10000;
      }
      if (i % 997 == 500) {
        out.push_back(0x08); // a Nop1 now and then, as the board writes them
        ++position;
      }
      if (flux >= 0x800) {
        out.push_back(0x0C);
        AppendBe16(out, static_cast<uint32_t>(flux));
        position += 3;
      } else if (flux > 0x0D && flux < 0x100) {
        out.push_back(static_cast<uint8_t>(flux));
        position += 1;
      } else {
        AppendBe16(out, static_cast<uint32_t>(flux));
        position += 2;
      }
      // The index pulse that fell within this flux, after it.
      const int64_t here = ticks[i];
      while (index < captured.indexes.size() &&
             std::llround((captured.indexes[index] - origin) / tick) <= here) {
        Bytes payload;
        AppendLe32(payload, position);
        AppendLe32(payload, static_cast<uint32_t>(
                                here - std::llround((captured.indexes[index] - origin) / tick)));
        AppendLe32(payload, static_cast<uint32_t>(index * 1000));
        outOfBand(0x02, payload);
        ++index;
      }
      if (i % 20000 == 19999) {
        Bytes payload;
        AppendLe32(payload, position);
        AppendLe32(payload, 10);
        outOfBand(0x01, payload);
      }
      previous = ticks[i];
    }
    Bytes end;
    AppendLe32(end, position);
    AppendLe32(end, 0);
    outOfBand(0x03, end);
    out.insert(out.end(), {0x0D, 0x0D, 0x0D, 0x0D});
    char name[32];
    std::snprintf(name, sizeof name, "track%02d.%d.raw", which.driveTrack, which.head);
    files.emplace_back(name, std::move(out));
  }
  return files;
}

Bytes HfeCapture(const TestDisk& disk, const CaptureOptions& options, int32_t version) {
  const bool highDensity = disk.mediaType == 0x20;
  const int32_t kbits = highDensity ? 500 : 250;
  int32_t cylinders = 0, sides = 1;
  bool allFm = true, track0Fm = false;
  for (size_t t = 0; t < disk.tracks.size(); ++t) {
    if (!disk.tracks[t].empty()) {
      cylinders = std::max(cylinders, static_cast<int32_t>(t / 2) + 1);
      sides = std::max(sides, static_cast<int32_t>(t % 2) + 1);
      allFm = allFm && IsFmTrack(disk.tracks[t]);
      track0Fm = track0Fm || (t == 0 && IsFmTrack(disk.tracks[t]));
    }
  }
  Bytes out(1024, 0xFF);
  std::memcpy(out.data(), version == 3 ? "HXCHFEV3" : "HXCPICFE", 8);
  out[8] = 0;
  out[9] = static_cast<uint8_t>(cylinders);
  out[10] = static_cast<uint8_t>(sides);
  out[11] = allFm ? 2 : 0; // ISOIBM_FM, ISOIBM_MFM
  PutLe16(out, 12, static_cast<uint32_t>(kbits));
  PutLe16(out, 14, static_cast<uint32_t>(RpmOf(disk, options)));
  out[16] = 7; // a generic Shugart interface
  out[17] = 1;
  PutLe16(out, 18, 1);
  out[20] = 0xFF;
  out[21] = 0xFF;
  // Track 0 FM on an MFM disk: its own encoding.
  out[22] = track0Fm && !allFm ? 0x00 : 0xFF;
  out[23] = track0Fm && !allFm ? 2 : 0xFF;
  out[24] = 0xFF;
  out[25] = 0xFF;
  CaptureOptions oneLap = options;
  oneLap.weak.clear();
  for (int32_t c = 0; c < cylinders; ++c) {
    Bytes side[2];
    for (int32_t h = 0; h < sides; ++h) {
      const size_t t = static_cast<size_t>(c * 2 + h);
      if (t >= disk.tracks.size() || disk.tracks[t].empty()) {
        continue;
      }
      // One lap of cells is all HFE holds: no flux is read.
      const DriveTrackOf which = {c, h, static_cast<int32_t>(t)};
      std::mt19937 random = TrackRandom(oneLap, which);
      int64_t index = 0;
      const CapturedTrack captured = WrittenLap(disk, oneLap, which, random, index);
      // The cells at the header's rate: FM's each doubled, a cell and a gap.
      const bool fromIndex = options.indexInSector != 0;
      std::vector<uint8_t> cells;
      for (const uint8_t cell : fromIndex ? captured.lapCells : captured.writtenCells) {
        cells.push_back(cell);
        if (captured.fm) {
          cells.push_back(0);
        }
      }
      Bytes bytes;
      size_t k = 0;
      if (version == 3) {
        const uint8_t ticks = static_cast<uint8_t>(std::lround(36e6 / (kbits * 2000.0)));
        bytes = {0xF1, 0xF2, ticks, 0xF0};
        const int32_t gap = fromIndex ? captured.gapCellsAfterIndex : captured.gapCellsAtStart;
        if (gap * (captured.fm ? 2 : 1) >= 64) {
          // Three cells skipped of a gap byte, then a byte of weak cells,
          // in the gap after the index.
          uint8_t partial = 0;
          for (int32_t bit = 0; bit < 5; ++bit) {
            partial = static_cast<uint8_t>(partial << 1 | cells[k++]);
          }
          bytes.insert(bytes.end(), {0xF3, 3, partial, 0xF4});
          k += 8;
        }
      }
      for (; k + 8 <= cells.size(); k += 8) {
        uint8_t byte = 0;
        for (int32_t bit = 0; bit < 8; ++bit) {
          byte = static_cast<uint8_t>(byte << 1 | cells[k + static_cast<size_t>(bit)]);
        }
        bytes.push_back(byte);
      }
      for (uint8_t& byte : bytes) {
        byte = Reversed(byte); // the first cell in the least significant bit
      }
      side[h] = std::move(bytes);
    }
    const size_t length = std::max(side[0].size(), side[1].size());
    const size_t blocks = (length + 255) / 256;
    PutLe16(out, 512 + 4 * static_cast<size_t>(c), static_cast<uint32_t>(out.size() / 512));
    PutLe16(out, 512 + 4 * static_cast<size_t>(c) + 2, static_cast<uint32_t>(2 * length));
    for (size_t b = 0; b < blocks; ++b) {
      for (int32_t h = 0; h < 2; ++h) {
        for (size_t k = b * 256; k < b * 256 + 256; ++k) {
          // Past a side's end, the byte of no flux cells.
          out.push_back(k < side[h].size() ? side[h][k] : 0x00);
        }
      }
    }
  }
  return out;
}

Bytes DfiCapture(const TestDisk& disk, const CaptureOptions& options) {
  constexpr double kTick = 40.0; // 25 MHz
  Bytes out = {'D', 'F', 'E', '2'};
  for (const DriveTrackOf& which : DriveTracks(disk, options)) {
    const CapturedTrack captured = CaptureTrack(disk, options, which);
    Bytes data;
    const std::vector<int64_t> ticks = Ticks(captured.transitions, 0, kTick);
    const int64_t end = std::llround(captured.indexes[1] / kTick);
    int64_t previous = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
      if (captured.transitions[i] < 0 || ticks[i] >= end) {
        continue;
      }
      int64_t value = std::max<int64_t>(ticks[i] - previous, 1);
      previous = ticks[i];
      for (; value >= 0x7F; value -= 0x7F) {
        data.push_back(0x7F);
      }
      data.push_back(static_cast<uint8_t>(value));
    }
    int64_t rest = end - previous;
    for (; rest >= 0x7F; rest -= 0x7F) {
      data.push_back(0x7F);
    }
    data.push_back(static_cast<uint8_t>(0x80 | rest)); // the index pulse
    AppendBe16(out, static_cast<uint32_t>(which.driveTrack));
    AppendBe16(out, static_cast<uint32_t>(which.head));
    AppendBe16(out, 0);
    for (int32_t shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<uint8_t>(data.size() >> shift));
    }
    out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

} // namespace d88
