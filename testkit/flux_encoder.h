// Floppy tracks written in code and read back as flux, for the flux
// decoder's tests, fuzz seeds and benchmark: each track of a disk built
// with d88_builder.h written as IBM MFM (or FM, where its sectors say
// single density) cells, then read by a drive whose speed drifts, whose
// transitions jitter and whose index may fall anywhere, some sectors weak
// so that they read differently from one revolution to the next; and the
// same capture written in each container (SCP, KryoFlux stream files, HFE
// version 1 and 3, DiscFerret DFI).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "d88_builder.h"

namespace d88 {

// A sector whose data bits read flipped in some revolutions.
struct WeakSector {
  int32_t track = 0; // the D88 track index
  uint8_t r = 0;
  std::vector<int32_t> revolutions; // from 1
  int32_t flips = 5;                // bits flipped, different ones each revolution
  bool crcFollows = false;          // the CRC is of the flipped bytes: a good read of wrong data
};

// How the disk is written and read. A sector's bytes say how it is written:
// density 0x40 makes its track FM; deleted 0x10 gives it the deleted-data
// mark; status 0xF0 writes its ID with no data field, 0xB0 its data with a
// wrong CRC, 0xA0 its ID with a wrong CRC. A 2HD disk (media 0x20) is
// written at 500 kbit/s and 360 rpm, any other at 250 kbit/s and 300 rpm
// (FM at half the rate).
struct CaptureOptions {
  int32_t revolutions = 3;
  double driftPercent = 2.0;  // the cell's length wanders this far, slowly
  double jitterPercent = 6.0; // each transition up to this share of a cell off its place
  uint32_t seed = 1;
  uint8_t indexInSector = 0;     // the index inside this R's data on every track; 0: in a gap
  int32_t tracksPerCylinder = 1; // 2: an 80-track drive reading a 40-cylinder disk
  bool evenTracksOnly = false;   // with 2: the odd drive tracks not captured
  double rpm = 0;                // 0: as the media says
  std::vector<WeakSector> weak;
};

// One drive track read as flux.
struct CapturedTrack {
  int32_t driveTrack = 0, head = 0;
  // Times in ns of the transitions, from the first index; those before it
  // (the stream's lead-in) are negative. Index k at indexes[k].
  std::vector<double> transitions;
  std::vector<double> indexes; // revolutions + 1 of them
  // One revolution of its cells as written (no weak reads), a byte a
  // cell: from where its writing began (before its first field), and from
  // the index; and a cell's length in ns.
  std::vector<uint8_t> writtenCells, lapCells;
  double cellNanoseconds = 0;
  bool fm = false;
  int32_t gapCellsAfterIndex = 0; // cells of gap from the index to the next field
  int32_t gapCellsAtStart = 0;    // cells of gap from where its writing began
};

struct DriveTrackOf {
  int32_t driveTrack = 0, head = 0, diskTrack = 0;
};
// The drive tracks that read `disk`'s tracks, by drive track then head.
std::vector<DriveTrackOf> DriveTracks(const TestDisk& disk, const CaptureOptions& options);
CapturedTrack CaptureTrack(const TestDisk& disk, const CaptureOptions& options,
                           const DriveTrackOf& which);

// The whole capture in each container.
Bytes ScpCapture(const TestDisk& disk, const CaptureOptions& options);
// The stream files of the set, as trackCC.H.raw, by drive track and head.
std::vector<std::pair<std::string, Bytes>> KryoFluxCapture(const TestDisk& disk,
                                                           const CaptureOptions& options);
// One revolution of cells of every cylinder, from where each track's
// writing began (with `indexInSector`, from the index); version 1 or 3.
Bytes HfeCapture(const TestDisk& disk, const CaptureOptions& options, int32_t version);
// One revolution of every track at 25 MHz ("DFE2").
Bytes DfiCapture(const TestDisk& disk, const CaptureOptions& options);

} // namespace d88
