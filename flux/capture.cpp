// Turns a capture into a D88 disk and a report: each track's flux decoded
// as it comes (data rate and encoding found from the intervals, cells
// recovered, sectors read, each read put with its revolution), then the
// drive's tracks matched to the disk's cylinders, each track merged, and
// the image, the report and its summary made.
#include "capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "decoders.h"

namespace d88 {

namespace {

// Of the intervals with one and a half times the shortest's length, the
// share above which a track is MFM (whose gap bytes alone have them).
constexpr double kMfmShare = 0.03;
// The cylinder above which a disk read at double density is a 2DD one: a
// 2D disk has 40 and some a few more.
constexpr int32_t kMost2DCylinders = 44;
constexpr int32_t kHighDensityKbits = 400; // MFM at 500 kbit/s, FM at 250
// Named sectors and tracks in the summary; the rest are counted.
constexpr size_t kNamedInSummary = 6;
constexpr size_t kTracksInSummary = 10;

std::string TrackName(int32_t driveTrack, int32_t head) {
  return "drive track " + std::to_string(driveTrack) + " head " + std::to_string(head);
}

// The data rate of a track whose shortest intervals are `shortest` ns
// long, as its drive read it: the nearest usual rate when one is near.
int32_t KbitsPerSecond(Encoding encoding, double shortest) {
  const double measured = (encoding == Encoding::Mfm ? 1e6 : 5e5) / shortest;
  static constexpr int32_t kUsual[] = {125, 150, 250, 300, 500, 1000};
  for (const int32_t usual : kUsual) {
    if (std::fabs(measured - usual) < usual * 0.1) {
      return usual;
    }
  }
  // Rounded by hand: std::lround would be all the programs take from libm.
  return measured < 1e9 ? static_cast<int32_t>(measured + 0.5) : 1000000000;
}

// The revolution (from 1) whose flux holds `cell`; 0 before the first
// index and after the last, where only the ends of sectors are read.
int32_t RevolutionOf(const CellStream& cells, int64_t cell) {
  if (cells.indexes.size() < 2) {
    return 1; // no whole revolution: the stream is one
  }
  const auto after = std::upper_bound(cells.indexes.begin(), cells.indexes.end(), cell);
  if (after == cells.indexes.begin() || after == cells.indexes.end()) {
    return 0;
  }
  return static_cast<int32_t>(after - cells.indexes.begin());
}

// "C12 H0 R3".
std::string SectorName(int32_t c, int32_t h, int32_t r) {
  char name[48];
  std::snprintf(name, sizeof name, "C%d H%d R%d", c, h, r);
  return name;
}

std::string Named(const std::vector<std::string>& names, size_t most) {
  std::string out;
  const size_t shown = std::min(names.size(), most);
  for (size_t i = 0; i < shown; ++i) {
    if (i > 0) {
      out += i + 1 == shown && shown == names.size() ? " and " : ", ";
    }
    out += names[i];
  }
  if (names.size() > shown) {
    out += " and " + Grouped(static_cast<int64_t>(names.size() - shown)) + " more";
  }
  return out;
}

// A 40-cylinder disk read in an 80-track drive: the IDs on drive track T
// say cylinder T / 2 (every cylinder read twice, or from the even tracks
// only) more often than T.
bool TwoPerCylinder(const std::vector<TrackReads>& tracks) {
  int32_t doubled = 0, single = 0;
  for (const TrackReads& track : tracks) {
    const int32_t usual = track.copies.UsualCylinder();
    if (track.track > 0 && usual >= 0) {
      doubled += usual == track.track / 2 ? 1 : 0;
      single += usual == track.track ? 1 : 0;
    }
  }
  return doubled > single;
}

// The reads of `from` whose C is `cylinder` (all for -1) put with the
// disk's track `into`; its revolutions count when it is the cylinder's own
// drive track or gave the cylinder sectors.
void Take(TrackReads& into, const TrackReads& from, int32_t cylinder, bool own) {
  if (into.copies.Absorb(from.copies, into.revolutions, cylinder) == 0 && !own) {
    return;
  }
  into.revolutions += from.revolutions;
  if (!into.found && from.found) {
    into.found = true;
    into.encoding = from.encoding;
    into.kbitsPerSecond = from.kbitsPerSecond;
  }
}

// The disk's tracks, by cylinder and head, of the drive's. Every drive
// track of one cylinder first, then, of a doubled capture, the odd ones
// between two of the disk's tracks, where the head may read either: each
// read goes to the cylinder its ID names, of those two.
std::map<std::pair<int32_t, int32_t>, TrackReads> DiskTracks(std::vector<TrackReads>& tracks,
                                                             bool twoPerCylinder) {
  std::map<std::pair<int32_t, int32_t>, TrackReads> disk;
  const auto trackOf = [&disk](int32_t cylinder, int32_t head) -> TrackReads& {
    TrackReads& track = disk[{cylinder, head}];
    track.track = cylinder;
    track.head = head;
    return track;
  };
  for (TrackReads& track : tracks) {
    if (twoPerCylinder && track.track % 2 == 1) {
      continue;
    }
    TrackReads& into = trackOf(twoPerCylinder ? track.track / 2 : track.track, track.head);
    if (into.revolutions == 0) {
      const int32_t cylinder = into.track;
      into = std::move(track); // the cylinder's first drive track
      into.track = cylinder;
    } else {
      Take(into, track, -1, true);
    }
  }
  for (const TrackReads& track : tracks) {
    if (!twoPerCylinder || track.track % 2 == 0) {
      continue;
    }
    const int32_t cylinder = track.track / 2;
    for (const int32_t side : {cylinder, cylinder + 1}) {
      const auto found = disk.find({side, track.head});
      const int32_t usual = found == disk.end() ? -1 : found->second.copies.UsualCylinder();
      if (side == cylinder || usual >= 0) {
        Take(trackOf(side, track.head), track, usual >= 0 ? usual : side, side == cylinder);
      }
    }
  }
  return disk;
}

// What a track is expected to hold. A track whose sectors number from R 1
// expects R 1 up to its highest, or to the highest most tracks of its
// encoding end at when that is higher; a captured track where nothing was
// found expects as many, on a side with sectors elsewhere, up to the
// disk's last cylinder with sectors. A track numbered otherwise, or with
// its R far apart (more than twice as many numbers as sectors), expects
// only what it has.
struct Expectations {
  int32_t usualLast[2] = {0, 0}; // by encoding, MFM and FM
  int32_t usualEncoding = 0;     // of the disk: FM only when no track is MFM
  int32_t lastCylinder = -1;
  std::set<int32_t> headsWithSectors;
  int32_t fastestKbits = 0; // as MFM: twice an FM track's rate
};

int32_t EncodingIndex(Encoding encoding) {
  return encoding == Encoding::Fm ? 1 : 0;
}

Expectations ExpectationsOf(const std::vector<const TrackReads*>& tracks,
                            const std::vector<MergedRevolutions>& merged) {
  Expectations expected;
  std::map<int32_t, int32_t> lastCounts[2]; // highest R, tracks that end there
  for (size_t t = 0; t < tracks.size(); ++t) {
    if (merged[t].sectors.empty()) {
      continue;
    }
    const TrackReads& track = *tracks[t];
    int32_t highest = 0;
    for (const SectorRecord& sector : merged[t].sectors) {
      highest = std::max<int32_t>(highest, sector.r);
    }
    ++lastCounts[EncodingIndex(track.encoding)][highest];
    expected.headsWithSectors.insert(track.head);
    expected.lastCylinder = std::max(expected.lastCylinder, track.track);
    expected.fastestKbits = std::max(
        expected.fastestKbits, track.kbitsPerSecond * (track.encoding == Encoding::Fm ? 2 : 1));
  }
  for (int32_t e = 0; e < 2; ++e) {
    int32_t tracksEnding = 0;
    for (const auto& [highest, count] : lastCounts[e]) {
      if (count >= tracksEnding) {
        expected.usualLast[e] = highest;
        tracksEnding = count;
      }
    }
  }
  expected.usualEncoding = !lastCounts[1].empty() && lastCounts[0].empty() ? 1 : 0;
  return expected;
}

// What the summary names, gathered track by track.
struct Findings {
  std::vector<std::string> bad, noData, missing; // "C12 H0 R3"
  std::set<int32_t> tracksAgain;                 // D88 track indexes
  int64_t total = 0, good = 0;
};

// The track's report; a line for its sectors never found joins `lines`.
FluxTrackReport ReportOf(const TrackReads& track, const MergedRevolutions& sectors,
                         const Expectations& expected, Findings& findings,
                         std::vector<std::string>& lines) {
  const int32_t index = track.track * 2 + track.head;
  FluxTrackReport report;
  report.cylinder = track.track;
  report.head = track.head;
  report.revolutions = track.revolutions;
  const bool any = !sectors.reports.empty();
  report.encoding = any ? (track.encoding == Encoding::Fm ? "FM" : "MFM") : "none";
  report.kbitsPerSecond = any ? track.kbitsPerSecond : 0;
  report.sectors = sectors.reports;
  report.found = static_cast<int32_t>(sectors.reports.size());
  std::set<int32_t> numbers;
  for (const FluxSectorReport& sector : report.sectors) {
    numbers.insert(sector.r);
    const bool fine = sector.status == kStatusNormal || sector.status == kStatusDeletedData;
    report.good += fine ? 1 : 0;
    if (!fine) {
      (sector.status == kStatusNoDataMark ? findings.noData : findings.bad)
          .push_back(SectorName(sector.c, sector.h, sector.r));
      findings.tracksAgain.insert(index);
    }
  }
  report.bad = report.found - report.good;
  int32_t expectedLast = 0;
  if (!numbers.empty()) {
    const int32_t highest = *numbers.rbegin();
    if (*numbers.begin() == 1 && highest <= 2 * static_cast<int32_t>(numbers.size())) {
      expectedLast = std::max(highest, expected.usualLast[EncodingIndex(track.encoding)]);
    }
  } else if (track.track <= expected.lastCylinder &&
             expected.headsWithSectors.count(track.head) > 0) {
    expectedLast = expected.usualLast[expected.usualEncoding];
  }
  std::string missing;
  for (int32_t r = 1; r <= expectedLast && r <= 255; ++r) {
    if (numbers.count(r) == 0) {
      report.missingRecords.push_back(static_cast<uint8_t>(r));
      missing += (missing.empty() ? "" : ", ") + std::to_string(r);
      findings.missing.push_back(SectorName(track.track, track.head, r));
      findings.tracksAgain.insert(index);
    }
  }
  report.missing = static_cast<int32_t>(report.missingRecords.size());
  if (report.missing > 0) {
    lines.push_back("track " + std::to_string(index) + ": " +
                    (report.missing == 1 ? "sector R " : "sectors R ") + missing + " never found");
  }
  findings.total += report.found + report.missing;
  findings.good += report.good;
  return report;
}

// "2,558 of 2,560 sectors good; C12 H0 R3 and C40 H1 R9 bad in every
// revolution: dump tracks 24 and 81 again".
std::string Summary(const Findings& findings) {
  if (findings.total == 0) {
    return "no sectors found: no track holds IBM MFM or FM sectors";
  }
  std::string summary =
      Grouped(findings.good) + " of " + Grouped(findings.total) + " sectors good";
  std::string problems;
  const auto add = [&problems](const std::vector<std::string>& names, const char* what) {
    if (!names.empty()) {
      problems += (problems.empty() ? "" : ", ") + Named(names, kNamedInSummary) + what;
    }
  };
  add(findings.bad, " bad in every revolution");
  add(findings.noData, " without data");
  add(findings.missing, " never found");
  if (problems.empty()) {
    return summary;
  }
  std::vector<std::string> numbers;
  for (const int32_t index : findings.tracksAgain) {
    numbers.push_back(std::to_string(index));
  }
  return summary + "; " + problems + ": dump " + (numbers.size() == 1 ? "track " : "tracks ") +
         Named(numbers, kTracksInSummary) + " again";
}

} // namespace

bool CaptureDecoder::AddTrack(const FluxTrack& flux, std::string& why) {
  // A track refused leaves the decoder as it was.
  const int64_t intervalsBefore = intervalsRead, cellsBefore = cellsRead;
  const size_t linesBefore = lines.size();
  if (!DecodeTrack(flux, why)) {
    intervalsRead = intervalsBefore;
    cellsRead = cellsBefore;
    lines.resize(linesBefore);
    return false;
  }
  return true;
}

bool CaptureDecoder::DecodeTrack(const FluxTrack& flux, std::string& why) {
  const std::string name = TrackName(flux.driveTrack, flux.head);
  intervalsRead += static_cast<int64_t>(flux.intervals.size());
  if (intervalsRead > limits.captureIntervals) {
    why = name + ": the capture holds more than " + Grouped(limits.captureIntervals) +
          " flux transitions, more than any disk's";
    return false;
  }
  TrackReads track;
  track.track = flux.driveTrack;
  track.head = flux.head;
  track.revolutions = std::max<int32_t>(1, static_cast<int32_t>(flux.indexes.size()) - 1);

  const double shortest = ShortestInterval(flux);
  bool truncated = false;
  if (shortest > 0) {
    const bool mfmFirst = ShareOfThreeHalves(flux, shortest) > kMfmShare;
    const Encoding tries[] = {mfmFirst ? Encoding::Mfm : Encoding::Fm,
                              mfmFirst ? Encoding::Fm : Encoding::Mfm};
    for (const Encoding encoding : tries) {
      const int64_t most = std::min(limits.trackCells, limits.captureCells - cellsRead);
      RecoverCells(flux, encoding == Encoding::Mfm ? shortest / 2 : shortest, most, cells);
      cellsRead += cells.count;
      if (cells.truncated && cellsRead >= limits.captureCells) {
        why = name + ": the capture holds more than " + Grouped(limits.captureCells) +
              " cells of flux, more than any disk's";
        return false;
      }
      // Data decoded at most twice over the cells' bytes: overlapping marks
      // cost no more than that.
      ReadSectors(cells, encoding, cells.count / 8 + 65536, reads);
      const bool found = std::any_of(reads.begin(), reads.end(),
                                     [](const SectorRead& read) { return read.idGood; });
      truncated = cells.truncated;
      if (found) {
        track.found = true;
        track.encoding = encoding;
        track.kbitsPerSecond = KbitsPerSecond(encoding, shortest);
        break;
      }
    }
  }
  if (truncated) {
    lines.push_back(name + ": more than " + Grouped(limits.trackCells) +
                    " cells, more than a track of any disk holds: only those were read");
  }
  if (track.found) {
    for (const SectorRead& read : reads) {
      const int32_t revolution = RevolutionOf(cells, read.cell);
      if (revolution > 0) {
        track.copies.Add(read, revolution);
      }
    }
  }
  const int64_t kept = bytesKept + track.copies.KeptBytes();
  if (kept > limits.sectorBytes) {
    why = name + ": the capture's sectors hold more than " + Grouped(limits.sectorBytes) +
          " bytes, more than any disk's";
    return false;
  }
  tracks.push_back(std::move(track));
  bytesKept = kept;
  return true;
}

bool CaptureDecoder::Finish(const std::string& format, DecodedFlux& out, std::string& why) {
  std::stable_sort(tracks.begin(), tracks.end(), [](const TrackReads& a, const TrackReads& b) {
    return a.track != b.track ? a.track < b.track : a.head < b.head;
  });
  const bool twoPerCylinder = TwoPerCylinder(tracks);
  if (twoPerCylinder) {
    lines.push_back("the drive stepped twice a cylinder: a 40-cylinder disk read in an 80-track "
                    "drive, each cylinder read from drive tracks 2C and 2C + 1");
  }
  std::map<std::pair<int32_t, int32_t>, TrackReads> disk = DiskTracks(tracks, twoPerCylinder);

  // Each of the image's tracks merged.
  std::vector<const TrackReads*> merging;
  std::vector<MergedRevolutions> merged;
  for (const auto& [place, track] : disk) {
    if (track.track * 2 + track.head >= kTrackCount || track.head > 1) {
      if (track.copies.HasSectors()) {
        lines.push_back("cylinder " + std::to_string(track.track) + " head " +
                        std::to_string(track.head) +
                        ": its sectors lie beyond the 164 tracks of a D88 image: left out");
      }
      continue;
    }
    merging.push_back(&track);
    merged.push_back(MergeTrack(track.copies, track.encoding,
                                "track " + std::to_string(track.track * 2 + track.head)));
  }

  out = DecodedFlux();
  out.format = format;
  const Expectations expected = ExpectationsOf(merging, merged);
  DiskRecord record;
  Findings findings;
  for (size_t t = 0; t < merged.size(); ++t) {
    const TrackReads& track = *merging[t];
    MergedRevolutions& sectors = merged[t];
    const int32_t index = track.track * 2 + track.head;
    out.report.tracks.push_back(ReportOf(track, sectors, expected, findings, lines));
    lines.insert(lines.end(), sectors.lines.begin(), sectors.lines.end());
    if (!sectors.sectors.empty()) {
      if (record.tracks.size() <= static_cast<size_t>(index)) {
        record.tracks.resize(static_cast<size_t>(index) + 1);
      }
      record.tracks[static_cast<size_t>(index)] = std::move(sectors.sectors);
    }
  }
  record.mediaType = expected.fastestKbits >= kHighDensityKbits  ? kMedia2HD
                     : expected.lastCylinder >= kMost2DCylinders ? kMedia2DD
                                                                 : kMedia2D;
  if (!AppendDisk(record, out.d88, why)) {
    why = "the capture's sectors make no D88 disk: " + why;
    return false;
  }
  out.report.summary = Summary(findings);
  out.report.lines = std::move(lines);
  lines.clear();
  return true;
}

} // namespace d88
