// The one place where a capture becomes an image: each track's flux, as
// a container gives it, turned into cells and sector reads and kept; then,
// with every track in, the drive's tracks matched to the disk's cylinders,
// each track's revolutions merged, and the D88 disk and its report made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "flux.h"
#include "flux_track.h"
#include "ibm_track.h"
#include "pll.h"
#include "revolution_merge.h"

namespace d88 {

// The sector reads of a track, of the drive's or of the disk's (whose
// drive tracks it merges), with what its flux was.
struct TrackReads {
  int32_t track = 0, head = 0; // the drive's track, or the disk's cylinder
  int32_t revolutions = 0;
  bool found = false; // a sector's ID read good
  Encoding encoding = Encoding::Mfm;
  int32_t kbitsPerSecond = 0;
  TrackCopies copies;
};

// The bounds a capture is decoded within (tests set smaller ones).
struct CaptureLimits {
  int64_t captureIntervals = kMostCaptureIntervals;
  int64_t trackCells = kMostTrackCells;
  int64_t captureCells = kMostCaptureCells;
  int64_t sectorBytes = kMostCaptureSectorBytes;
};

class CaptureDecoder {
public:
  explicit CaptureDecoder(const CaptureLimits& limits = CaptureLimits()) : limits(limits) {}

  // Decodes one track's flux: its data rate and encoding found, its
  // revolutions read. False with `why` when the capture holds more flux, or
  // more sector bytes, than any disk's.
  bool AddTrack(const FluxTrack& flux, std::string& why);
  // A finding of the container's, for the report.
  void AddLine(std::string line) { lines.push_back(std::move(line)); }
  int32_t TracksAdded() const { return static_cast<int32_t>(tracks.size()); }

  // The image and the report of the tracks added, `format` naming the
  // container. False with `why` when the sectors make no D88 disk.
  bool Finish(const std::string& format, DecodedFlux& out, std::string& why);

private:
  bool DecodeTrack(const FluxTrack& flux, std::string& why);

  CaptureLimits limits;
  std::vector<TrackReads> tracks; // by drive track, as added
  std::vector<std::string> lines;
  int64_t intervalsRead = 0, cellsRead = 0;
  int64_t bytesKept = 0; // the sector bytes of `tracks`
  // Reused from track to track.
  CellStream cells;
  std::vector<SectorRead> reads;
};

} // namespace d88
