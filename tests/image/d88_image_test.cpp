// The reader on images built in code: indexing, a disk's header, the walk
// of a track, sector search and runs of sectors, with the failures that
// matter.
#include <algorithm>
#include <array>
#include <cstring>

#include <gtest/gtest.h>

#include "d88_image.h"
#include "format_writers.h"
#include "test_files.h"

namespace d88 {

namespace {

class ReaderTest : public ::testing::Test {
protected:
  void OpenImage(const Bytes& bytes) {
    WriteBytes(imagePath, bytes);
    ASSERT_TRUE(image.Open(imagePath.string().c_str()));
  }
  bool Select(int32_t index) { return image.ReadDisk(index, disk); }
  // Reads a sector of the disk read last into a buffer of 0xEE bytes and
  // returns what arrived, checking that nothing past the count was touched.
  Bytes SectorBytes(int32_t track, int32_t c, int32_t h, int32_t r, int32_t n, int32_t limit) {
    Bytes buffer(1024, 0xEE);
    const int32_t got = image.ReadSector(disk, {track, c, h, r, n}, buffer.data(), limit);
    EXPECT_GE(got, 0);
    EXPECT_LE(got, std::max(limit, 0));
    for (size_t i = static_cast<size_t>(std::max(got, 0)); i < buffer.size(); ++i) {
      if (buffer[i] != 0xEE) {
        ADD_FAILURE() << "byte " << i << " written past the count " << got;
        break;
      }
    }
    return Bytes(buffer.begin(), buffer.begin() + std::max(got, 0));
  }

  ScratchFolder scratch;
  fs::path imagePath = scratch / "image.d88";
  D88Image image;
  Disk disk;
};

TestDisk NamedDisk(const std::string& name) {
  TestDisk disk;
  disk.name = name;
  return disk;
}

TEST_F(ReaderTest, OpenFailsOnAMissingFileOrAFolder) {
  EXPECT_FALSE(image.Open((scratch / "missing.d88").string().c_str()));
  EXPECT_FALSE(image.Open(scratch.path().string().c_str()));
  EXPECT_EQ(image.DiskCount(), 0);
  EXPECT_FALSE(Select(0));
}

struct IndexCase {
  const char* what;
  Bytes image;
  int32_t count;
  std::vector<std::string> names; // of the disks, in index order
};

Bytes MinimalDisks(int count) {
  std::vector<TestDisk> disks;
  for (int i = 0; i < count; ++i) {
    disks.push_back(NamedDisk("D" + std::to_string(i)));
  }
  return BuildImage(disks);
}

Bytes WithSizeField(Bytes bytes, uint32_t size) {
  for (int i = 0; i < 4; ++i) {
    bytes[0x1C + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  return bytes;
}

TEST_F(ReaderTest, IndexesDisksByTheirSizeFields) {
  const Bytes two = BuildImage({NamedDisk("A"), FormattedDisk(4, 1)});
  const IndexCase cases[] = {
      {"an empty file", {}, 0, {}},
      {"687 bytes", Bytes(687, 0), 0, {}},
      {"two disks", two, 2, {"A", ""}},
      {"688 trailing bytes are one more disk",
       Concat({two, Bytes(688, 0x01)}),
       3,
       {"A", "", std::string(16, '\x01')}},
      {"687 trailing bytes are none", Concat({two, Bytes(687, 0x01)}), 2, {"A", ""}},
      {"only the first 64 of 70 disks", MinimalDisks(70), 64, {"D0", "D1"}},
      {"a size of 0 indexes the same disk 64 times", WithSizeField(BuildDisk(NamedDisk("Z")), 0),
       64, std::vector<std::string>(64, "Z")},
      {"a next disk at 2^31 is never read", WithSizeField(MinimalDisks(2), 0x80000000u), 1, {"D0"}},
      {"a size of 2^32 - 1 is not negative",
       WithSizeField(MinimalDisks(2), 0xFFFFFFFFu),
       1,
       {"D0"}},
  };
  for (const IndexCase& test : cases) {
    SCOPED_TRACE(test.what);
    OpenImage(test.image);
    EXPECT_EQ(image.DiskCount(), test.count);
    for (size_t i = 0; i < test.names.size(); ++i) {
      EXPECT_TRUE(Select(static_cast<int32_t>(i)));
      EXPECT_STREQ(disk.name, test.names[i].c_str()) << "disk " << i;
    }
  }
}

TEST_F(ReaderTest, ReadDiskReadsNameMediaTypeAndPlace) {
  TestDisk full = NamedDisk("ABCDEFGHIJKLMNOPQ"); // 17 bytes, no NUL
  full.mediaType = 0x20;
  TestDisk shortName = NamedDisk("AB");
  shortName.mediaType = 0x10;
  OpenImage(BuildImage({full, shortName}));

  ASSERT_TRUE(Select(0));
  EXPECT_EQ(std::string(disk.name, 17), std::string("ABCDEFGHIJKLMNOP\0", 17));
  EXPECT_EQ(disk.mediaType, 0x20);
  EXPECT_EQ(disk.offset, 0);
  ASSERT_TRUE(Select(1));
  EXPECT_EQ(std::string(disk.name, 17), std::string("AB\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 17));
  EXPECT_EQ(disk.mediaType, 0x10);
  EXPECT_EQ(disk.offset, image.DiskOffset(1));
  EXPECT_EQ(disk.offset, 688);
}

TEST_F(ReaderTest, AFailedReadOfADiskGivesNoDisk) {
  TestDisk named = FormattedDisk(2, 1);
  named.name = "NAME";
  OpenImage(BuildImage({named, named}));
  for (int32_t bad : {-1, 2, 1000}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(Select(0));
    EXPECT_FALSE(Select(bad));
    EXPECT_EQ(disk.index, -1);
    EXPECT_STREQ(disk.name, "");
    EXPECT_TRUE(SectorBytes(0, 0, 0, 1, 1, 256).empty());
  }

  // The file shrinks after it was indexed: the second header is gone.
  fs::resize_file(imagePath, BuildDisk(named).size() + 100);
  EXPECT_FALSE(Select(1));
  EXPECT_EQ(disk.index, -1);
  EXPECT_TRUE(SectorBytes(0, 0, 0, 1, 1, 256).empty());
  EXPECT_TRUE(Select(0));
}

TEST_F(ReaderTest, NothingIsReadWithoutAnOpenImageOrADisk) {
  EXPECT_FALSE(Select(0)); // never opened
  EXPECT_TRUE(SectorBytes(0, 0, 0, 1, 1, 256).empty());

  OpenImage(BuildDisk(FormattedDisk(2, 1)));
  EXPECT_TRUE(SectorBytes(0, 0, 0, 1, 1, 256).empty()) << "no disk read yet";
  Track track;
  image.ReadTrack(disk, 0, track);
  EXPECT_TRUE(track.sectors.empty());
  EXPECT_EQ(track.end, WalkEnd::NoTrack);
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(SectorBytes(0, 0, 0, 1, 1, 256), SectorFill(1, 0, 1, 256));

  image.Close();
  EXPECT_EQ(image.DiskCount(), 0);
  EXPECT_TRUE(SectorBytes(0, 0, 0, 1, 1, 256).empty()) << "a disk of a closed image";
  EXPECT_FALSE(Select(0));

  // The same bytes in memory read as in the file.
  ASSERT_TRUE(image.Open(BuildDisk(FormattedDisk(2, 1))));
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(SectorBytes(1, 0, 1, 16, 1, 256), SectorFill(1, 1, 16, 256));

  // A new image: a disk read from the one opened before is no disk of it.
  const fs::path second = scratch / "second.d88";
  WriteBytes(second, BuildImage({FormattedDisk(2, 7), FormattedDisk(2, 8)}));
  ASSERT_TRUE(image.Open(second.string().c_str())); // closes the first
  EXPECT_EQ(image.DiskCount(), 2);
  ASSERT_TRUE(Select(1));
  EXPECT_EQ(SectorBytes(0, 0, 0, 1, 1, 256), SectorFill(8, 0, 1, 256));
}

// Track 0 formatted; track 1 odd sectors; track 2 a count of 0; track 3
// absent; track 4 at exactly the size field; track 5 beyond it.
TestDisk OddTracksDisk() {
  TestDisk disk = FormattedDisk(6, 3);
  TestTrack& odd = disk.tracks[1];
  odd.clear();
  odd.push_back({0, 1, 1, 1, Bytes(100, 0x11)});         // data shorter than N says
  odd.push_back({0, 1, 2, 1, Bytes(256, 0x21)});         // two sectors with one ID:
  odd.push_back({0, 1, 2, 1, Bytes(256, 0x22)});         // the first one wins
  odd.push_back({0, 1, 3, 2, SectorFill(3, 1, 3, 512)}); // N 2
  for (TestSector& sector : disk.tracks[2]) {
    sector.countField = 0;
  }
  disk.tracks[3].clear();
  return disk;
}

TEST_F(ReaderTest, ReadSectorFindsASectorByItsWholeId) {
  Bytes bytes = BuildDisk(OddTracksDisk());
  const uint32_t track4 = TrackOffsetField(bytes, 4);
  bytes = WithSizeField(bytes, track4);
  OpenImage(bytes);
  ASSERT_TRUE(Select(0));

  struct Case {
    const char* what;
    int32_t track, c, h, r, n, limit;
    Bytes expected;
  };
  const Bytes r5 = SectorFill(3, 0, 5, 256);
  const Case cases[] = {
      {"a whole sector", 0, 0, 0, 5, 1, 256, r5},
      {"up to the limit", 0, 0, 0, 5, 1, 10, Bytes(r5.begin(), r5.begin() + 10)},
      {"a limit above the data size", 0, 0, 0, 5, 1, 1000, r5},
      {"a limit of 0", 0, 0, 0, 5, 1, 0, {}},
      {"a negative limit", 0, 0, 0, 5, 1, -1, {}},
      {"another N", 0, 0, 0, 5, 2, 256, {}},
      {"another H", 0, 0, 1, 5, 1, 256, {}},
      {"C 256 is not C 0", 0, 256, 0, 5, 1, 256, {}},
      {"R 261 is not R 5", 0, 0, 0, 261, 1, 256, {}},
      {"a negative R", 0, 0, 0, -251, 1, 256, {}},
      {"no such sector", 0, 0, 0, 17, 1, 256, {}},
      {"track index -1", -1, 0, 0, 1, 1, 256, {}},
      {"track index 164", 164, 0, 0, 1, 1, 256, {}},
      {"a data size other than N's", 1, 0, 1, 1, 1, 256, Bytes(100, 0x11)},
      {"the first of two with one ID", 1, 0, 1, 2, 1, 256, Bytes(256, 0x21)},
      {"found by skipping data sizes", 1, 0, 1, 3, 2, 512, SectorFill(3, 1, 3, 512)},
      {"a count of 0 ends the walk", 2, 1, 0, 1, 1, 256, {}},
      {"an absent track", 3, 1, 1, 1, 1, 256, {}},
      {"an offset equal to the size: an unused track", 4, 2, 0, 1, 1, 256, {}},
      {"an offset beyond the size", 5, 2, 1, 1, 1, 256, {}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_TRUE(SameBytes(test.expected,
                          SectorBytes(test.track, test.c, test.h, test.r, test.n, test.limit)));
  }
}

TEST_F(ReaderTest, TheSectorCountEndsTheWalk) {
  TestDisk three = FormattedDisk(1, 2);
  for (TestSector& sector : three.tracks[0]) {
    sector.countField = 3;
  }
  OpenImage(BuildDisk(three));
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(SectorBytes(0, 0, 0, 3, 1, 256), SectorFill(2, 0, 3, 256));
  EXPECT_TRUE(SectorBytes(0, 0, 0, 4, 1, 256).empty());
}

TEST_F(ReaderTest, AnImageThatEndsInsideASectorGivesWhatTheFileHolds) {
  const Bytes whole = BuildDisk(FormattedDisk(1, 2));
  const size_t sector16Data = whole.size() - 256;
  // Cut 100 bytes into the last sector's data; then cut into its header.
  OpenImage(Bytes(whole.begin(), whole.begin() + static_cast<long>(sector16Data + 100)));
  ASSERT_TRUE(Select(0));
  const Bytes r16 = SectorFill(2, 0, 16, 256);
  EXPECT_TRUE(SameBytes(Bytes(r16.begin(), r16.begin() + 100), SectorBytes(0, 0, 0, 16, 1, 256)));

  OpenImage(Bytes(whole.begin(), whole.begin() + static_cast<long>(sector16Data - 8)));
  ASSERT_TRUE(Select(0));
  EXPECT_TRUE(SectorBytes(0, 0, 0, 16, 1, 256).empty());
  EXPECT_EQ(SectorBytes(0, 0, 0, 15, 1, 256), SectorFill(2, 0, 15, 256));
  Track track;
  image.ReadTrack(disk, 0, track);
  EXPECT_EQ(track.sectors.size(), 15u) << "whole headers only";
  EXPECT_EQ(track.end, WalkEnd::EndOfBytes);
}

struct RunCase {
  const char* what;
  int32_t track, c, h, r, n, total;
  Bytes expected;
};

// Reads a run into a buffer with guard bytes behind `total`.
::testing::AssertionResult RunReads(D88Image& image, const Disk& disk, SectorRange range,
                                    const RunCase& test) {
  const size_t room = static_cast<size_t>(std::max(test.total, 0));
  Bytes buffer(room + 64, 0xEE);
  const int32_t got = image.ReadSectors(disk, range, {test.track, test.c, test.h, test.r, test.n},
                                        buffer.data(), test.total);
  if (got != static_cast<int32_t>(test.expected.size())) {
    return ::testing::AssertionFailure()
           << "read " << got << " bytes, expected " << test.expected.size();
  }
  for (size_t i = room; i < buffer.size(); ++i) {
    if (buffer[i] != 0xEE) {
      return ::testing::AssertionFailure() << "byte " << i << " written past total";
    }
  }
  return SameBytes(test.expected, Bytes(buffer.begin(), buffer.begin() + got));
}

TEST_F(ReaderTest, ARunStepsToTheOtherSideAndTheNextCylinder) {
  const TestDisk formatted = FormattedDisk(84, 5);
  OpenImage(BuildDisk(formatted));
  ASSERT_TRUE(Select(0));
  const Bytes r1 = SectorData(formatted, 0, 1, 1);
  const Bytes r2 = SectorData(formatted, 0, 2, 2);
  const RunCase cases[] = {
      {"side 0 to side 1", 8, 4, 0, 9, 1, 6144,
       Concat({SectorData(formatted, 8, 9, 16), SectorData(formatted, 9, 1, 16)})},
      {"side 1 to the next cylinder", 79, 39, 1, 12, 1, 1792,
       Concat({SectorData(formatted, 79, 12, 16), SectorData(formatted, 80, 1, 2)})},
      {"a short last step", 0, 0, 0, 1, 1, 300, Concat({r1, Bytes(r2.begin(), r2.begin() + 44)})},
      {"a total of 0", 0, 0, 0, 1, 1, 0, {}},
      {"a negative total", 0, 0, 0, 1, 1, -5, {}},
      {"N -1", 0, 0, 0, 1, -1, 256, {}},
      {"N 24", 0, 0, 0, 1, 24, 256, {}},
      {"a first sector that isn't there", 0, 0, 0, 17, 1, 256, {}},
      {"the run ends at the last track", 83, 41, 1, 16, 1, 512, SectorData(formatted, 83, 16, 16)},
  };
  for (const RunCase& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_TRUE(RunReads(image, disk, {1, 16}, test));
  }
}

TEST_F(ReaderTest, ARunFollowsTheSectorRange) {
  const TestDisk formatted = FormattedDisk(4, 6);
  OpenImage(BuildDisk(formatted));
  ASSERT_TRUE(Select(0));
  // R 7 and 8, then the other side from R 3.
  EXPECT_TRUE(RunReads(image, disk, {3, 8},
                       {"range 3..8", 0, 0, 0, 7, 1, 1024,
                        Concat({SectorData(formatted, 0, 7, 8), SectorData(formatted, 1, 3, 4)})}));
  // A run that starts past the range never wraps: R 9..16, then R 17 is missing.
  EXPECT_TRUE(RunReads(image, disk, {3, 8},
                       {"past the range", 0, 0, 0, 9, 1, 4096, SectorData(formatted, 0, 9, 16)}));
}

TEST_F(ReaderTest, ARunStopsAtTheFirstStepThatFails) {
  TestDisk formatted = FormattedDisk(12, 5);
  TestTrack& track8 = formatted.tracks[8];
  track8.erase(track8.begin() + 10); // R 11
  SectorAt(formatted, 10, 3).data.resize(100);
  formatted.tracks[11].clear();
  OpenImage(BuildDisk(formatted));
  ASSERT_TRUE(Select(0));
  const RunCase cases[] = {
      {"a missing third sector", 8, 4, 0, 9, 1, 6144, SectorData(formatted, 8, 9, 10)},
      {"a sector shorter than the step", 10, 5, 0, 1, 1, 4096, SectorData(formatted, 10, 1, 2)},
      {"an absent track", 10, 5, 0, 4, 1, 8192, SectorData(formatted, 10, 4, 16)},
  };
  for (const RunCase& test : cases) {
    SCOPED_TRACE(test.what);
    EXPECT_TRUE(RunReads(image, disk, {1, 16}, test));
  }
}

// A run tells which sector each complete step read: its track and its
// header as the image holds it, marks and all, in run order.
TEST_F(ReaderTest, ARunGivesTheSectorOfEachStep) {
  TestDisk formatted = FormattedDisk(84, 5);
  SectorAt(formatted, 80, 1).status = 0xB0;
  SectorAt(formatted, 80, 2).deleted = 0x10;
  SectorAt(formatted, 8, 11).sizeField = 100; // a step that falls short
  const Bytes bytes = BuildDisk(formatted);
  OpenImage(bytes);
  ASSERT_TRUE(Select(0));
  const struct {
    const char* what;
    int32_t track, c, h, r, total;
    std::vector<std::array<int32_t, 3>> sectors; // track, R, status
  } cases[] = {
      {"across to the next cylinder",
       79,
       39,
       1,
       14,
       1280,
       {{79, 14, 0}, {79, 15, 0}, {79, 16, 0}, {80, 1, 0xB0}, {80, 2, 0}}},
      {"a short last step counts", 80, 40, 0, 1, 300, {{80, 1, 0xB0}, {80, 2, 0}}},
      {"a failed step gives none", 8, 4, 0, 9, 6144, {{8, 9, 0}, {8, 10, 0}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Bytes data(static_cast<size_t>(test.total));
    Sector sectors[32];
    std::memset(sectors, 0xEE, sizeof sectors);
    const int32_t got = image.ReadSectors(disk, {1, 16}, {test.track, test.c, test.h, test.r, 1},
                                          data.data(), test.total, sectors);
    EXPECT_EQ((got + 255) / 256, static_cast<int32_t>(test.sectors.size()));
    for (size_t i = 0; i < test.sectors.size(); ++i) {
      SCOPED_TRACE(i);
      const auto [track, r, status] = test.sectors[i];
      EXPECT_EQ(sectors[i].track, track);
      EXPECT_EQ(sectors[i].header.c, track / 2);
      EXPECT_EQ(sectors[i].header.h, track % 2);
      EXPECT_EQ(sectors[i].header.r, r);
      EXPECT_EQ(sectors[i].header.status, status);
      EXPECT_EQ(sectors[i].header.deleted, track == 80 && r == 2 ? 0x10 : 0);
      // Sectors lie in R order, each a 16-byte header and 256 bytes.
      EXPECT_EQ(sectors[i].dataPosition,
                static_cast<int64_t>(TrackOffsetField(bytes, track)) + (r - 1) * 272 + 16);
    }
    EXPECT_EQ(sectors[test.sectors.size()].track, static_cast<int32_t>(0xEEEEEEEE))
        << "written past the complete steps";
  }
}

// A single read tells which sector it found, also when its data falls
// short, and nothing when none matched.
TEST_F(ReaderTest, ASectorReadTellsWhatItFound) {
  TestDisk formatted = FormattedDisk(2, 5);
  SectorAt(formatted, 1, 4).data.resize(100);
  const Bytes bytes = BuildDisk(formatted);
  OpenImage(bytes);
  ASSERT_TRUE(Select(0));
  uint8_t data[256];
  Sector found = {};
  EXPECT_EQ(image.ReadSector(disk, {1, 0, 1, 4, 1}, data, 256, &found), 100);
  EXPECT_EQ(found.track, 1);
  EXPECT_EQ(found.header.r, 4);
  EXPECT_EQ(ReadLe16(found.header.dataSize), 100);
  EXPECT_EQ(found.dataPosition, static_cast<int64_t>(TrackOffsetField(bytes, 1)) + 3 * 272 + 16);

  found.track = 77;
  EXPECT_EQ(image.ReadSector(disk, {1, 0, 1, 17, 1}, data, 256, &found), 0);
  EXPECT_EQ(found.track, 77) << "nothing matched, nothing told";
}

// Real images made by other tools, where the shared folder is present:
// formatted 2D disks of 80 tracks, 16 sectors of 256 bytes, one of them
// with its sectors interleaved on every track.
TEST(RealImageTest, RunsReadSectorsByTheirIdsNotTheirPlaceOnTheTrack) {
  const fs::path folder = fs::path(D88_REAL_IMAGES);
  struct Case {
    const char* file;
    std::string name;
  };
  const Case cases[] = {
      {"CPM_Format_2D_turboCPM_X1turbo.d88", ""},
      {"HuBASIC_Format_2D.d88", "by_github_ORYZAP"}, // 17 bytes with no NUL
  };
  for (const Case& test : cases) {
    const fs::path path = folder / test.file;
    const std::string missing = RealImageMissing(path);
    if (!missing.empty()) {
      GTEST_SKIP() << missing;
    }
    SCOPED_TRACE(test.file);
    D88Image image;
    Disk disk;
    ASSERT_TRUE(image.Open(path.string().c_str()));
    EXPECT_EQ(image.DiskCount(), 1);
    ASSERT_TRUE(image.ReadDisk(0, disk));
    EXPECT_STREQ(disk.name, test.name.c_str());
    EXPECT_EQ(disk.mediaType, 0x00);

    // The whole disk as one run, against the sectors found in the file by
    // their R, wherever they lie on their track.
    const Bytes file = ReadBytes(path);
    Bytes expected;
    for (int32_t track = 0; track < 80; ++track) {
      const size_t start = TrackOffsetField(file, track);
      for (int32_t r = 1; r <= 16; ++r) {
        for (size_t place = 0; place < 16; ++place) {
          const auto header = file.begin() + static_cast<long>(start + place * (16 + 256));
          if (header[2] == r) {
            expected.insert(expected.end(), header + 16, header + 16 + 256);
          }
        }
      }
    }
    ASSERT_EQ(expected.size(), 80u * 16 * 256);
    Bytes all(expected.size());
    ASSERT_EQ(image.ReadSectors(disk, {1, 16}, {0, 0, 0, 1, 1}, all.data(),
                                static_cast<int32_t>(all.size())),
              static_cast<int32_t>(all.size()));
    EXPECT_TRUE(SameBytes(expected, all));
  }
}

// Headers that other tools write: a header of 672 bytes, whose track table
// ends after 160 entries where the first track begins, and entries of
// unused tracks that hold the disk's size.
TEST_F(ReaderTest, TablesOtherToolsWriteAreReadAsMeant) {
  const TestDisk formatted = FormattedDisk(4, 6);
  const Bytes standard = BuildDisk(formatted);
  // The same disk with 16 bytes less of header: every offset 16 less.
  OpenImage(WithShortHeader(standard));
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(disk.tableEntries, 160);
  EXPECT_EQ(disk.trackOffsets[0], 0x2A0u);
  Track track;
  for (int32_t index = 160; index < 164; ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(PlaceOf(disk, index), TrackPlace::Absent) << "track 0's first bytes, not an entry";
    image.ReadTrack(disk, index, track);
    EXPECT_TRUE(track.sectors.empty());
  }
  EXPECT_EQ(SectorBytes(3, 1, 1, 16, 1, 256), SectorFill(6, 3, 16, 256));

  // Unused entries that hold the disk's size are absent tracks.
  OpenImage(Concat({WithSizeEntries(standard), standard}));
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(disk.tableEntries, 164);
  EXPECT_EQ(PlaceOf(disk, 4), TrackPlace::Absent) << "the next disk's header is no track";
  EXPECT_EQ(PlaceOf(disk, 3), TrackPlace::InImage);
}

// A track's sector IDs, four bytes a sector, as a walk gave them.
Bytes IdsOf(const Track& track) {
  Bytes out;
  for (const Sector& sector : track.sectors) {
    const SectorHeader& h = sector.header;
    out.insert(out.end(), {h.c, h.h, h.r, h.n});
  }
  return out;
}

Bytes Ids(std::initializer_list<std::array<uint8_t, 4>> ids) {
  Bytes out;
  for (const auto& id : ids) {
    out.insert(out.end(), id.begin(), id.end());
  }
  return out;
}

Bytes FormattedIds(int32_t track, int32_t count) {
  Bytes out;
  for (int32_t r = 1; r <= count; ++r) {
    const std::array<uint8_t, 4> id = {static_cast<uint8_t>(track / 2),
                                       static_cast<uint8_t>(track % 2), static_cast<uint8_t>(r), 1};
    out.insert(out.end(), id.begin(), id.end());
  }
  return out;
}

// The whole walk of a track: the sectors a search sees, in track order,
// and why it ended.
TEST_F(ReaderTest, ReadTrackWalksATrackAsASearchDoes) {
  TestDisk odd = OddTracksDisk(); // tracks 0..2 as there, track 3 absent
  for (TestSector& sector : odd.tracks[4]) {
    sector.countField = 2;
  }
  SectorAt(odd, 4, 1).countField = 5; // only the header just read counts: the second says 2
  for (TestSector& sector : odd.tracks[5]) {
    sector.countField = 3;
  }
  const Bytes bytes = BuildDisk(odd);
  OpenImage(bytes);
  ASSERT_TRUE(Select(0));

  struct Case {
    const char* what;
    int32_t track;
    Bytes expected;
    WalkEnd end;
    int64_t endPosition; // -1: not checked
  };
  const Case cases[] = {
      {"a formatted track", 0, FormattedIds(0, 16), WalkEnd::OwnCount,
       TrackOffsetField(bytes, 0) + 16 * 272},
      {"odd IDs, duplicates and all", 1,
       Ids({{0, 1, 1, 1}, {0, 1, 2, 1}, {0, 1, 2, 1}, {0, 1, 3, 2}}), WalkEnd::OwnCount, -1},
      {"a count of 0 ends it at its first header",
       2,
       {},
       WalkEnd::CountZero,
       TrackOffsetField(bytes, 2)},
      {"an absent track", 3, {}, WalkEnd::NoTrack, -1},
      {"each header's own count", 4, FormattedIds(4, 2), WalkEnd::OwnCount, -1},
      {"a count of 3", 5, FormattedIds(5, 3), WalkEnd::OwnCount, -1},
      {"track index -1", -1, {}, WalkEnd::NoTrack, -1},
      {"track index 164", 164, {}, WalkEnd::NoTrack, -1},
  };
  Track track;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    image.ReadTrack(disk, test.track, track);
    EXPECT_TRUE(SameBytes(test.expected, IdsOf(track)));
    EXPECT_EQ(track.end, test.end);
    if (test.endPosition >= 0) {
      EXPECT_EQ(track.endPosition, test.endPosition);
    }
  }
}

// A run looks at no more than kMostHeadersARun sector headers from one Open
// to the next, however few reads they take: here 1 MiB of headers, each
// track walk 65,535 of them in some 128 reads, far below the run's reads.
// The walk that goes past the budget ends there, as a failed read.
TEST_F(ReaderTest, ARunStopsAfterItsBudgetOfHeaders) {
  TestDisk crowded;
  crowded.tracks.resize(1);
  crowded.tracks[0].assign(65535, TestSector{0xFF, 0, 0, 1, {}});
  const Bytes bytes = BuildDisk(crowded);
  ASSERT_TRUE(image.Open(bytes));
  ASSERT_TRUE(Select(0));
  const int64_t walks = kMostHeadersARun / 65535;
  Track track;
  for (int64_t walk = 0; walk < walks; ++walk) {
    image.ReadTrack(disk, 0, track);
    ASSERT_EQ(track.sectors.size(), 65535u) << "walk " << walk;
  }
  EXPECT_EQ(image.ReadErrors(), 0);
  image.ReadTrack(disk, 0, track);
  EXPECT_EQ(track.sectors.size(), static_cast<size_t>(kMostHeadersARun - walks * 65535));
  EXPECT_EQ(track.end, WalkEnd::Budget);
  EXPECT_EQ(image.ReadErrors(), 1);
  EXPECT_EQ(image.LastReadError(), kWalkBudgetSpent);
  image.ReadTrack(disk, 0, track);
  EXPECT_TRUE(track.sectors.empty()) << "the budget stays spent";

  // Opened again, the run starts with a budget of its own.
  ASSERT_TRUE(image.Open(bytes));
  ASSERT_TRUE(Select(0));
  image.ReadTrack(disk, 0, track);
  EXPECT_EQ(track.sectors.size(), 65535u);
  EXPECT_EQ(image.ReadErrors(), 0);
}

TEST_F(ReaderTest, HostileHeaderValuesReadNothingOutsideTheFile) {
  // Offsets near and past 2^31, within a size field of 2^32 - 1.
  TestDisk far = FormattedDisk(1, 1);
  far.sizeField = 0xFFFFFFFF;
  far.trackOffsetFields = {{1, 0x7FFFFFF0u}, {2, 0x80000000u}, {3, 0xFFFFFFFFu}};
  // 65,535 sectors of no data, the one wanted last.
  TestDisk crowded;
  crowded.tracks.resize(1);
  crowded.tracks[0].resize(65535, TestSector{9, 9, 9, 1, {}});
  crowded.tracks[0].back() = TestSector{0, 0, 1, 1, Bytes(256, 0x42)};
  // A count of 65,535 on a track of 16, and a last sector whose data size
  // runs past the end of the file.
  TestDisk overrun = FormattedDisk(1, 2);
  for (TestSector& sector : overrun.tracks[0]) {
    sector.countField = 65535;
  }
  SectorAt(overrun, 0, 16).sizeField = 65535;

  OpenImage(BuildImage({far, crowded, overrun}));
  ASSERT_EQ(image.DiskCount(), 1) << "the second disk would start past 2^31";
  ASSERT_TRUE(Select(0));
  Track track;
  for (int32_t index : {1, 2, 3}) {
    SCOPED_TRACE(index);
    EXPECT_TRUE(SectorBytes(index, 0, 0, 1, 1, 256).empty());
    image.ReadTrack(disk, index, track);
    EXPECT_TRUE(track.sectors.empty());
  }
  EXPECT_EQ(SectorBytes(0, 0, 0, 1, 1, 256), SectorFill(1, 0, 1, 256)) << "track 0 is still usable";

  const Bytes crowdedDisk = BuildDisk(crowded);
  OpenImage(Concat({crowdedDisk, BuildDisk(overrun)}));
  ASSERT_TRUE(Select(0));
  EXPECT_EQ(SectorBytes(0, 0, 0, 1, 1, 256), Bytes(256, 0x42));
  EXPECT_TRUE(SectorBytes(0, 0, 0, 2, 1, 256).empty());
  image.ReadTrack(disk, 0, track);
  EXPECT_EQ(track.sectors.size(), 65535u);
  EXPECT_EQ(track.end, WalkEnd::OwnCount);

  ASSERT_TRUE(Select(1));
  const Bytes r16 = SectorFill(2, 0, 16, 256);
  EXPECT_EQ(SectorBytes(0, 0, 0, 16, 1, 1024), r16) << "only what the file holds";
  EXPECT_TRUE(SectorBytes(0, 0, 0, 17, 1, 256).empty()) << "the walk runs off the end of the file";
  image.ReadTrack(disk, 0, track);
  EXPECT_EQ(track.sectors.size(), 16u);
  EXPECT_EQ(track.end, WalkEnd::EndOfBytes);
  Bytes run(16 * 256);
  EXPECT_EQ(image.ReadSectors(disk, {1, 16}, {0, 0, 0, 1, 1}, run.data(),
                              static_cast<int32_t>(run.size())),
            16 * 256);
}

} // namespace

} // namespace d88
