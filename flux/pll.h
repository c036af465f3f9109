// From flux to cells: a digital phase-locked loop that follows a bit cell
// drifting a few percent and survives each transition's jitter, and the
// interval statistics that say where to start it.
#pragma once

#include <cstdint>
#include <vector>

#include "flux_track.h"

namespace d88 {

// A track's cells, one bit each: set where a flux transition fell.
struct CellStream {
  std::vector<uint64_t> words; // cell i is bit 63 - i % 64 of word i / 64; one word spare
  int64_t count = 0;
  std::vector<int64_t> indexes; // the cell at each of the track's index pulses
  bool truncated = false;       // stopped at the cells a track is read with

  // The 16 cells from `at` (at most count - 16), the first in bit 15.
  uint32_t Cells16(int64_t at) const {
    const size_t w = static_cast<size_t>(at >> 6);
    const int32_t shift = static_cast<int32_t>(at & 63);
    uint64_t v = words[w] << shift;
    if (shift != 0) {
      v |= words[w + 1] >> (64 - shift);
    }
    return static_cast<uint32_t>(v >> 48);
  }
};

// The common length of the shortest intervals of `track`, in nanoseconds:
// two cells of MFM, one of FM. 0 when the track has too few intervals to
// tell, or none of a floppy disk's lengths.
double ShortestInterval(const FluxTrack& track);
// The share of intervals about 1.5 times `shortest` long: MFM has them
// (three cells), FM has none.
double ShareOfThreeHalves(const FluxTrack& track, double shortest);

// The cells of `track`, whose cells are about `cellNanoseconds` long, at
// most `mostCells` of them.
void RecoverCells(const FluxTrack& track, double cellNanoseconds, int64_t mostCells,
                  CellStream& cells);

} // namespace d88
