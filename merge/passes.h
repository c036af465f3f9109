// The passes of a merge over every track of the dumps, in the order the
// merge makes them: a look at the sector headers alone, a survey of the
// sectors' data, then NEW written and read back, then the report. Each pass
// holds one track of each dump at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console.h"
#include "d88_image.h"
#include "findings.h"
#include "temporary_file.h"
#include "track_merge.h"

namespace d88 {

struct Dump {
  const char* path = nullptr;
  D88Image image;
  Disk disk;        // the disk being merged
  int64_t size = 0; // of the file
};

// What the merge is made of: the dumps, what it was asked, where it
// reports, and room for one track of each dump.
struct MergeInput {
  std::vector<std::unique_ptr<Dump>>& dumps;
  const char* newPath;
  int32_t prefer; // -1 for none
  Console& console;
  std::vector<DumpTrack> tracks;

  int32_t Count() const { return static_cast<int32_t>(dumps.size()); }
  int32_t Disks() const { return dumps.front()->image.DiskCount(); }
  int64_t Together() const;
  // "d88merge: can't read DUMP: REASON"; the exit status.
  int Fault(const Dump& dump);
  // "d88merge: NEW: not written: WHY"; the exit status.
  int Refuse(const std::string& why);
};

// The first look, at the sector headers alone, before any sector's data is
// read: the dumps' tracks, walked, may hold no more than the dumps
// themselves, no track more data than any dumped one, nor more sectors
// than its count can say. Returns the exit status of a refusal, or -1.
int SurveyHeaders(MergeInput& input);

// What a pass does with each disk and each merged track. Each returns the
// exit status when the merge must end, or -1 to go on.
class Pass {
public:
  virtual ~Pass() = default;
  virtual int StartDisk(int32_t disk, const std::vector<DiskHeader>& headers) = 0;
  virtual int Merged(int32_t disk, int32_t track, const MergedTrack& merged) = 0;
  virtual int EndDisk(int32_t disk) = 0;
};

// Every track of every disk read from each dump, with its data, merged by
// `rules` and handed to `pass`: the exit status of the first that ends
// the merge, or -1.
int Walk(MergeInput& input, const MergeRules& rules, Pass& pass);

// What NEW would be, checked as each track is merged: no larger than the
// dumps together, within the 2 GiB that the programs read, no track of
// more data than any dumped one.
class Bounds {
public:
  explicit Bounds(int64_t dumpsTogether) : most(dumpsTogether) {}
  int AddDisk(MergeInput& input);
  int AddTrack(MergeInput& input, int32_t disk, int32_t track, const MergedTrack& merged);

private:
  int Add(MergeInput& input, int64_t bytes);

  int64_t most;
  int64_t size = 0;
};

// The pass over the sectors' data before any is decided: NEW's bounds,
// every conflict, and whether the dumps hold one disk at all. It prints
// nothing.
class Survey final : public Pass {
public:
  explicit Survey(MergeInput& in);
  int StartDisk(int32_t disk, const std::vector<DiskHeader>& headers) override;
  int Merged(int32_t disk, int32_t track, const MergedTrack& merged) override;
  int EndDisk(int32_t) override { return -1; }

  int64_t Conflicts() const { return conflicts; }
  // "dump 2's disk 0 differs from dump 1's in 1,300 of the 1,344 sectors
  // clean in both", for each dump where over half of them differ; empty
  // when the dumps hold one disk.
  std::string DifferentDisks() const;

private:
  MergeInput& input;
  Bounds bounds;
  int64_t conflicts = 0;
  std::vector<int64_t> cleanInBoth, differing; // by disk and dump, against dump 1
};

// The conflicts named, one line each, when no dump is preferred.
class ConflictList final : public Pass {
public:
  explicit ConflictList(MergeInput& in) : input(in) {}
  int StartDisk(int32_t, const std::vector<DiskHeader>&) override { return -1; }
  int Merged(int32_t disk, int32_t track, const MergedTrack& merged) override;
  int EndDisk(int32_t) override { return -1; }

private:
  MergeInput& input;
};

// What NEW must hold of one track, to check it read back, and what was
// decided of it, to check that the report tells of the same.
struct TrackCheck {
  int32_t disk, track, count;
  uint64_t hash, decisions;
};

// The merge itself: every sector decided and its line printed, each track
// written to NEW's temporary file; what it found to the tally.
class NewWriter final : public Pass {
public:
  NewWriter(MergeInput& in, TemporaryFile& file);
  int StartDisk(int32_t disk, const std::vector<DiskHeader>& headers) override;
  int Merged(int32_t disk, int32_t track, const MergedTrack& merged) override;
  int EndDisk(int32_t disk) override;

  const Tally& Counts() const { return tally; }
  const std::vector<DoubtfulTrack>& Doubtful() const { return doubtful; }
  const std::vector<TrackCheck>& Checks() const { return checks; }

private:
  int Write(const void* data, size_t length);
  int Failed();

  MergeInput& input;
  TemporaryFile& copy;
  Bounds bounds;
  int64_t position = 0, diskStart = 0;
  DiskHeader header = {};
  std::vector<uint8_t> out;
  Tally tally;
  std::vector<DoubtfulTrack> doubtful;
  std::vector<TrackCheck> checks;
};

// Reads NEW back as the programs read it: the same disks, every track with
// the sectors it should hold, the others absent. `why` says what is wrong.
bool ReadsBackAsMerged(const char* path, int32_t disks, const std::vector<TrackCheck>& checks,
                       std::string& why);

// The report: one entry for each sector, in NEW's order, written to the
// report's temporary file as each track is merged again; each track's
// decisions must be those NEW holds.
class ReportWriter final : public Pass {
public:
  ReportWriter(MergeInput& in, TemporaryFile& file, const std::vector<TrackCheck>& written);
  int StartDisk(int32_t, const std::vector<DiskHeader>&) override { return -1; }
  int Merged(int32_t disk, int32_t track, const MergedTrack& merged) override;
  int EndDisk(int32_t) override { return -1; }

  int Start();
  int Finish(const std::string& summary);
  // The dumps did not give what they gave when NEW was merged.
  bool Changed() const { return changed; }

private:
  int Write(const std::string& part);

  MergeInput& input;
  TemporaryFile& report;
  const std::vector<TrackCheck>& checks;
  size_t next = 0;
  bool anyEntry = false, changed = false;
  std::string text;
};

} // namespace d88
