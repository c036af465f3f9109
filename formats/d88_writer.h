// A D88 image written in memory: what the decoder of every other format
// makes of its file, so that the one reader reads it, and what d88conv
// writes out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d88_format.h"

namespace d88 {

// One sector as a D88 header and its data describe it.
struct SectorRecord {
  uint8_t c = 0, h = 0, r = 0, n = 0;
  uint8_t density = kDensityDouble;
  uint8_t deleted = kDeletedNone;
  uint8_t status = kStatusNormal;
  // Its data, whose length is the header's data size: held in `data`, or,
  // where `source` is set, the `sourceSize` bytes there, a part of the file
  // being decoded, which lives on until the image is written.
  std::vector<uint8_t> data;
  const uint8_t* source = nullptr;
  size_t sourceSize = 0;

  size_t Size() const { return source != nullptr ? sourceSize : data.size(); }
  const uint8_t* Bytes() const { return source != nullptr ? source : data.data(); }
};

using TrackRecord = std::vector<SectorRecord>; // in track order

// No format decoded into a D88 carries a disk name or a write protect mark:
// both stay 0.
struct DiskRecord {
  uint8_t mediaType = kMedia2D;
  // By track index, at most kTrackCount; an empty track is absent.
  std::vector<TrackRecord> tracks;
};

// Appends `disk` to `image` as one D88 disk: the 688-byte header, then its
// tracks in index order, every sector header carrying its track's sector
// count. False, with `image` as it was and `why` in words, when the disk
// can't be a D88 disk: more than 164 tracks, a track of more than 65,535
// sectors, a sector of more than 65,535 bytes, or an image that would
// reach 2 GiB.
bool AppendDisk(const DiskRecord& disk, std::vector<uint8_t>& image, std::string& why);

} // namespace d88
