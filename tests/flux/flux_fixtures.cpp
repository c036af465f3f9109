#include "flux_fixtures.h"

#include <cmath>

#include "format_writers.h"

namespace d88 {

const std::vector<Container> kContainers = {Container::Scp, Container::KryoFlux, Container::HfeV1,
                                            Container::HfeV3};

const char* NameOf(Container container) {
  switch (container) {
  case Container::Scp:
    return "SCP";
  case Container::KryoFlux:
    return "KryoFlux stream";
  case Container::HfeV1:
    return "HFE v1";
  case Container::HfeV3:
    return "HFE v3";
  }
  return "";
}

void PrintTo(Container container, std::ostream* out) {
  *out << NameOf(container);
}

bool Decode(Container container, const TestDisk& disk, const CaptureOptions& options,
            DecodedFlux& out, std::string& why) {
  switch (container) {
  case Container::Scp: {
    MemorySource source(ScpCapture(disk, options));
    return DecodeScp(source, source.Size(), out, why);
  }
  case Container::KryoFlux: {
    KryoFluxSet set;
    for (const auto& [name, bytes] : KryoFluxCapture(disk, options)) {
      int32_t cylinder = 0, head = 0;
      if (!KryoFluxTrackOfName(name.c_str(), cylinder, head)) {
        why = "the encoder named a stream file " + name;
        return false;
      }
      if (!set.AddFile(cylinder, head, bytes.data(), bytes.size(), why)) {
        return false;
      }
    }
    return set.Finish(out, why);
  }
  case Container::HfeV1:
  case Container::HfeV3: {
    MemorySource source(HfeCapture(disk, options, container == Container::HfeV1 ? 1 : 3));
    return DecodeHfe(source, source.Size(), out, why);
  }
  }
  return false;
}

TestDisk FormattedFluxDisk(int32_t cylinders, int32_t heads, int32_t sectors, uint8_t n,
                           uint8_t media, uint8_t tag) {
  return SectorImageDisk({cylinders, heads, sectors, 128 << n}, media, tag);
}

TestDisk StartingAfter(const TestDisk& disk, uint8_t r) {
  TestDisk rotated = disk;
  for (TestTrack& track : rotated.tracks) {
    for (size_t s = 0; s < track.size(); ++s) {
      if (track[s].r == r) {
        TestTrack turned(track.begin() + static_cast<std::ptrdiff_t>(s) + 1, track.end());
        turned.insert(turned.end(), track.begin(),
                      track.begin() + static_cast<std::ptrdiff_t>(s) + 1);
        track = turned;
        break;
      }
    }
  }
  return rotated;
}

FluxTrack FluxOf(const CapturedTrack& captured, double tick) {
  FluxTrack flux;
  flux.driveTrack = captured.driveTrack;
  flux.head = captured.head;
  flux.tickNanoseconds = tick;
  int64_t previous = std::llround(captured.transitions.front() / tick);
  size_t index = 0;
  for (size_t i = 1; i < captured.transitions.size(); ++i) {
    const int64_t now = std::llround(captured.transitions[i] / tick);
    while (index < captured.indexes.size() && captured.indexes[index] <= captured.transitions[i]) {
      flux.indexes.push_back(flux.intervals.size());
      ++index;
    }
    flux.intervals.push_back(static_cast<uint32_t>(now - previous));
    previous = now;
  }
  return flux;
}

} // namespace d88
