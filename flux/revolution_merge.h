// The one place where the revolutions of a track are merged: every read of
// every sector kept as it comes (reads that repeat one byte for byte share
// its bytes), then one sector made of them by the rules of d88merge: a
// good read's bytes, the bytes most good reads agree on, or, with none
// good, the bits most reads agree on.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "d88_writer.h"
#include "flux_report.h"
#include "ibm_track.h"

namespace d88 {

class TrackCopies {
public:
  // A read of revolution `revolution` (from 1). Reads come in the order
  // the track was read: revolution after revolution, each in cell order,
  // so that a sector's place among those of its ID on the track is known.
  void Add(const SectorRead& read, int32_t revolution);
  // The reads of `other` (another drive track of the same cylinder) whose
  // ID's C is `cylinder` (every read for -1), its revolutions counted after
  // `revolutionOffset`; returns the sectors taken.
  int32_t Absorb(const TrackCopies& other, int32_t revolutionOffset, int32_t cylinder);

  bool HasSectors() const { return !sectors.empty(); }
  // The C most good IDs on the track have; -1 with none.
  int32_t UsualCylinder() const;
  // Sector bytes kept.
  int64_t KeptBytes() const { return keptBytes; }

private:
  friend struct TrackMerger;

  struct Variant {
    std::vector<uint8_t> bytes; // dropped from bad reads once a good read is in
    bool deleted = false;
    std::vector<int32_t> revolutions; // one for a bad read; all that read it, for a good one
  };
  struct Copies {
    uint8_t c = 0, h = 0, r = 0, n = 0;
    uint64_t key = 0;            // its ID and its place among those of that ID
    std::vector<Variant> good;   // distinct good reads
    std::vector<Variant> bad;    // each read whose data CRC failed, by revolution
    std::vector<int32_t> noData; // revolutions that read the ID but found no data mark
    std::vector<int32_t> cutOff; // revolutions whose data the end of the capture cut off
  };

  static uint32_t IdOf(uint8_t c, uint8_t h, uint8_t r, uint8_t n) {
    return uint32_t{c} << 24 | uint32_t{h} << 16 | uint32_t{r} << 8 | n;
  }
  size_t PlaceOf(uint32_t id, int32_t occurrence);
  void AddVariant(Copies& copies, Variant variant, bool good);

  std::vector<Copies> sectors;
  std::map<uint64_t, size_t> place;                // by ID and occurrence
  std::map<int32_t, std::vector<size_t>> order;    // by revolution: its sectors in the order read
  std::map<uint32_t, std::vector<int32_t>> badIds; // IDs read with a bad CRC, by revolution
  int32_t revolutionNow = 0;
  std::map<uint32_t, int32_t> seenNow; // IDs so far in revolutionNow
  int64_t keptBytes = 0;
};

// A track of the image made of its copies.
struct MergedRevolutions {
  TrackRecord sectors;
  std::vector<FluxSectorReport> reports; // one for each of `sectors`
  std::vector<std::string> lines;        // findings, each naming its sector
};

// Merges `copies`: the sectors in the order of the revolution that read
// most of them (the earliest of those), then the others as first read; FM
// sectors marked single density. Lines begin with `where` ("track 24").
MergedRevolutions MergeTrack(const TrackCopies& copies, Encoding encoding,
                             const std::string& where);

} // namespace d88
