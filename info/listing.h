// What d88info finds in an image, as data: the image, each disk with its
// tracks and warnings, built one disk at a time by the same reader, the
// same recognition and the same walk of the stretches that d88cut uses.
// The text and JSON renderers only lay it out. Every part is bounded,
// however hostile the image: a track lists at most kMostListed sectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d88_image.h"
#include "recognition.h"
#include "stretches.h"

namespace d88 {

// The most sector IDs, and sectors that are not plain, listed for one track.
constexpr int32_t kMostListed = 64;

// A sector of the disk d88cut cuts, by where its data lies: the file that
// holds it, and which of that file's bytes.
struct CutSector {
  int64_t dataPosition;
  char file[8];
  int32_t from, to;
};

// A sector of d88cut's files that its run could not read.
struct MissingSector {
  RunPosition at;
  char file[8];
};

struct ListedSector {
  SectorHeader header;
  int64_t dataPosition;
  int32_t cut; // on the disk d88cut cuts, its entry in cutSectors; -1 for none
};

struct MarkedSector {
  SectorHeader header;
  char marks[128]; // "FM, deleted data, data CRC error"
};

// A warning of a disk, or of one of its tracks, or of a range of tracks
// that all have it (track -1: the disk's own).
struct Warning {
  int32_t disk, track;
  std::string text;
  int32_t lastTrack = -1; // the range's last track; -1 for one track or none
};

enum class TrackState {
  Unusable, // its offset lies beyond the disk's size
  SameAs,   // the same offset as an earlier track of the disk
  Walked,
};

// One present track, as d88cut's sector search walks it.
struct TrackListing {
  int32_t track = 0;
  uint32_t offset = 0;
  TrackState state = TrackState::Walked;
  int32_t sameAs = -1;     // the earlier track, for SameAs
  int32_t sectorCount = 0; // the sectors before the first header with a count of 0
  // The IDs differ only by R counting up by one, from `first` to `last`.
  bool countsUp = false;
  SectorHeader first = {}, last = {};
  std::vector<ListedSector> listed; // the first kMostListed of them
  std::vector<MarkedSector> marked; // the first kMostListed that are not plain
  int32_t markedCount = 0;          // all that are not plain
  std::vector<Warning> warnings;
};

struct DiskListing {
  int32_t index = 0;
  int64_t offset = 0;
  uint32_t size = 0;
  int32_t media = -1;
  uint8_t writeProtect = 0; // 0: not write-protected; 0x10 as most tools write it
  DiskKind kind = DiskKind::Unknown;
  bool cut = false;              // the disk d88cut cuts
  int32_t knownDisk = -1;        // the disk d88cut cuts, -1 for none
  char name[17] = {};            // as the image holds it, often Shift_JIS
  bool listed = false;           // its lines got this far: no read failed before
  std::vector<Warning> warnings; // the disk's own, before its tracks
  std::vector<TrackListing> tracks;
  std::vector<CutSector> cutSectors; // on the disk d88cut cuts
  std::vector<MissingSector> missing;
};

// The listing of the open image, disk by disk.
class ImageListing {
public:
  // `fileSize` of the open image, whose known disk it finds first.
  ImageListing(D88Image& image, int64_t fileSize);

  int32_t DiskCount() const { return image.DiskCount(); }
  const KnownDisk& Known() const { return known; }

  // Describes disk `index` into `disk`, its tracks too when `withTracks`.
  // False when a read of the image failed: what was read until then is in
  // `disk`, and nothing after it may be trusted.
  bool DescribeDisk(int32_t index, bool withTracks, DiskListing& disk);

  // A warning of what follows the last disk and is never read, if any.
  bool DescribeUnreadTail(std::vector<Warning>& warnings);

  bool ReadFailed() const { return image.ReadErrors() > 0; }
  int ReadError() const { return image.LastReadError(); }

private:
  // A sector of the stretches, and the file that holds (some of) its bytes.
  struct CutSource {
    Sector sector;
    std::string file;
  };
  void DescribeCutMarks(DiskListing& disk);
  void DescribeDoubtfulSectors(DiskListing& disk, const std::vector<CutSource>& sources);
  void DescribeTrack(DiskListing& disk, int32_t number);
  void ListSectors(const DiskListing& disk, TrackListing& listing) const;
  void WarnOfWalkEnd(const DiskListing& disk, TrackListing& listing) const;
  Warning MissedTracks(const DiskListing& disk, const StretchFile& last, int32_t firstShort,
                       int32_t shortFiles, int32_t lastTrack);
  bool EndsWithTheFile(int32_t number);

  D88Image& image;
  int64_t fileSize;
  KnownDisk known;
  Disk header; // of the disk being described
  Track track; // one track's, as walked
  std::vector<uint8_t> runBytes;
  std::vector<Sector> runSectors;
  std::vector<uint8_t> scratch;
};

// "C4 H0 R1-16 N1" when the IDs differ only by R counting up by one;
// otherwise every ID in track order, at most kMostListed of them.
std::string IdList(const TrackListing& track);

// "program", "user", or `unknown` for a disk of neither kind.
const char* KindWord(DiskKind kind, const char* unknown);

} // namespace d88
