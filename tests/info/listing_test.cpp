// d88info's listing as data, in process, over images built in code and
// opened from memory: each disk described into a DiskListing, with its
// warnings, its tracks as the sector search walks them, its marked sectors,
// which disk d88cut cuts and where each of its files' sectors lies. The
// text and JSON forms are d88info's end-to-end tests'.
#include <cstring>

#include <gtest/gtest.h>

#include "d88_check.h"
#include "d88_image.h"
#include "known_disks.h"
#include "listing.h"
#include "test_files.h"

namespace d88 {

namespace {

// An image opened from memory and its listing, for as long as a test looks
// at them.
struct Listed {
  explicit Listed(const Bytes& bytes) {
    EXPECT_TRUE(image.Open(bytes));
    listing = std::make_unique<ImageListing>(image, static_cast<int64_t>(bytes.size()));
  }

  // Disk `index` with its tracks; the test fails when a read failed.
  DiskListing Disk(int32_t index) {
    DiskListing disk;
    EXPECT_TRUE(listing->DescribeDisk(index, true, disk));
    return disk;
  }

  D88Image image;
  std::unique_ptr<ImageListing> listing;
};

// A warning with where it is: "disk 0", "disk 0 track 5", "disk 0 tracks
// 8-9", then its words.
std::string Placed(const Warning& warning) {
  std::string place = "disk " + std::to_string(warning.disk);
  if (warning.lastTrack >= 0) {
    place += " tracks " + std::to_string(warning.track) + "-" + std::to_string(warning.lastTrack);
  } else if (warning.track >= 0) {
    place += " track " + std::to_string(warning.track);
  }
  return place + ": " + warning.text;
}

// Every warning of a disk, its own and then its tracks', in listing order.
std::vector<std::string> Warnings(const DiskListing& disk) {
  std::vector<std::string> warnings;
  for (const Warning& warning : disk.warnings) {
    warnings.push_back(Placed(warning));
  }
  for (const TrackListing& track : disk.tracks) {
    for (const Warning& warning : track.warnings) {
      warnings.push_back(Placed(warning));
    }
  }
  return warnings;
}

// Each present track: "5: 3 sectors C2 H1 R1-3 N1", "4: unusable", "9:
// as track 0".
std::vector<std::string> Tracks(const DiskListing& disk) {
  std::vector<std::string> tracks;
  for (const TrackListing& track : disk.tracks) {
    std::string line = std::to_string(track.track) + ": ";
    switch (track.state) {
    case TrackState::Unusable:
      line += "unusable";
      break;
    case TrackState::SameAs:
      line += "as track " + std::to_string(track.sameAs);
      break;
    case TrackState::Walked:
      line += std::to_string(track.sectorCount) + " sectors " + IdList(track);
      break;
    }
    tracks.push_back(line);
  }
  return tracks;
}

// The sectors of a disk that are not plain: "3 C1 H1 R5 N1: FM, deleted
// data", by track.
std::vector<std::string> Marked(const DiskListing& disk) {
  std::vector<std::string> marked;
  for (const TrackListing& track : disk.tracks) {
    for (const MarkedSector& sector : track.marked) {
      const SectorHeader& h = sector.header;
      marked.push_back(std::to_string(track.track) + " C" + std::to_string(h.c) + " H" +
                       std::to_string(h.h) + " R" + std::to_string(h.r) + " N" +
                       std::to_string(h.n) + ": " + sector.marks);
    }
  }
  return marked;
}

std::vector<std::string> FormattedTracks(int32_t from, int32_t to) {
  std::vector<std::string> tracks;
  for (int32_t track = from; track <= to; ++track) {
    tracks.push_back(std::to_string(track) + ": 16 sectors C" + std::to_string(track / 2) + " H" +
                     std::to_string(track % 2) + " R1-16 N1");
  }
  return tracks;
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// The program disk, its file ending 3 sectors into track 27.
Bytes TruncatedProgramDisk() {
  const Bytes whole = BuildDisk(SignedDisk(kProgramSignature, 1));
  return Bytes(whole.begin(),
               whole.begin() + static_cast<long>(TrackOffsetField(whole, 27) + 3 * 272));
}

// One track of 65,535 sectors of no data that all 164 tracks point at.
Bytes SharedLongTrack() {
  TestDisk disk;
  disk.tracks.push_back(TestTrack(65535, TestSector{0xFF, 0, 0, 1, {}}));
  for (int32_t track = 1; track < 164; ++track) {
    disk.trackOffsetFields[track] = 0x2B0;
  }
  return BuildDisk(disk);
}

struct ListingCase {
  const char* what;
  Bytes image;
  int32_t disk;
  std::vector<std::string> expected;
};

// Each warning says what would make d88cut fail or read wrong data, and
// where: on the disk, on a track, or over a run of tracks that all have it.
TEST(ListingTest, WarnsOfWhatWouldMakeD88cutFail) {
  const Bytes damagedWhole = BuildDisk(DamagedSixTrackDisk());
  const Bytes damaged = CutInsideTrack5(damagedWhole);
  const TestDisk program = SignedDisk(kProgramSignature, 1);
  const Bytes programBytes = BuildDisk(program);
  TestDisk noTrack80 = program;
  noTrack80.tracks[80].clear();
  TestDisk noTracks8And9 = program;
  noTracks8And9.tracks[8].clear();
  noTracks8And9.tracks[9].clear();
  const Bytes truncated = TruncatedProgramDisk();
  TestDisk emptyFirst = FormattedDisk(2, 1);
  SectorAt(emptyFirst, 0, 1).data.clear();
  TestDisk user = SignedDisk(kUserSignature, 2, 2);
  const std::string stops = "d88cut's run stops where ";
  const ListingCase cases[] = {
      {"a whole program disk", programBytes, 0, {}},
      {"a damaged disk",
       damaged,
       0,
       {"disk 0: its size runs " + std::to_string(damagedWhole.size() - damaged.size()) +
            " bytes past the end of the file",
        "disk 0: its first sector holds 10 bytes, too few for a signature",
        "disk 0 track 1: sector header 4 has a sector count of 0; d88cut finds no sector from "
        "there on",
        "disk 0 track 2: its first sector header has a sector count of 0; d88cut finds no sector "
        "on it",
        "disk 0 track 4: offset 2147483647 lies beyond the disk's size " +
            std::to_string(damagedWhole.size()) + "; d88cut can't read this track",
        "disk 0 track 5: its sectors run past the end of the file after 2 whole sectors"}},
      {"track 80 absent",
       BuildDisk(noTrack80),
       0,
       {"disk 0 track 80: " + stops + "track 80 is absent: MB001 comes out short, the rest zeros"}},
      {"tracks 8 and 9 absent",
       BuildDisk(noTracks8And9),
       0,
       {"disk 0 tracks 8-9: " + stops + "track 8 is absent: ZARERU is not written"}},
      {"a program disk of 4 tracks",
       BuildDisk(SignedDisk(kProgramSignature, 1, 4)),
       0,
       {"disk 0 tracks 8-9: " + stops + "track 8 is absent: ZARERU is not written",
        "disk 0 tracks 25-30: " + stops +
            "track 25 is absent: MA001 to MA013 come out short, the rest zeros",
        "disk 0 tracks 79-80: " + stops + "track 79 is absent: MB001 is not written"}},
      {"a user disk of 2 tracks",
       BuildDisk(user),
       0,
       {"disk 0 tracks 76-79: " + stops +
        "track 76 is absent: MB002 to MB013 come out short, the rest zeros"}},
      {"a truncated program disk",
       truncated,
       0,
       {"disk 0: its size runs " + std::to_string(programBytes.size() - truncated.size()) +
            " bytes past the end of the file",
        "disk 0 tracks 27-30: " + stops +
            "the file ends inside track 27, before its sector C13 H1 R4 N1: MA006 to MA013 come "
            "out short, the rest zeros",
        "disk 0 tracks 79-80: " + stops +
            "track 79 lies past the end of the file: MB001 is not written",
        "disk 0 track 27: its sectors run past the end of the file after 3 whole sectors",
        "disk 0 tracks 28-83: its sectors run past the end of the file after 0 whole sectors"}},
      {"a first sector of 0 bytes",
       BuildDisk(emptyFirst),
       0,
       {"disk 0: its first sector holds 0 bytes, too few for a signature"}},
      {"no first sector",
       BuildImage({user, OddDisk()}),
       1,
       {"disk 1: no first sector (track 0, C0 H0 R1 N1) to hold a signature"}},
      {"a long track that every track shares",
       SharedLongTrack(),
       0,
       {"disk 0: no first sector (track 0, C0 H0 R1 N1) to hold a signature"}},
  };
  for (const ListingCase& test : cases) {
    SCOPED_TRACE(test.what);
    Listed listed(test.image);
    EXPECT_EQ(Warnings(listed.Disk(test.disk)), test.expected);
  }
}

// Each present track as the sector search walks it: its sectors up to a
// count of 0 or the end of the file, their IDs as a range where R counts
// up and one by one where not, at most kMostListed of them; a track whose
// offset lies beyond the disk is unusable, and one that starts where an
// earlier track does is that track again.
TEST(ListingTest, ListsEachTrackAsTheSearchWalksIt) {
  const TestDisk user = SignedDisk(kUserSignature, 2, 2);
  std::string many;
  for (int i = 0; i < kMostListed; ++i) {
    many += (i > 0 ? ", " : "") + std::string("C255 H0 R0 N1");
  }
  std::vector<std::string> shared = {"0: 65535 sectors " + many + " ... and 65,471 more sectors"};
  for (int32_t track = 1; track < 164; ++track) {
    shared.push_back(std::to_string(track) + ": as track 0");
  }
  std::vector<std::string> truncated =
      Joined({FormattedTracks(0, 26), {"27: 3 sectors C13 H1 R1-3 N1"}});
  for (int32_t track = 28; track <= 83; ++track) {
    truncated.push_back(std::to_string(track) + ": 0 sectors ");
  }
  TestDisk noTrack80 = SignedDisk(kProgramSignature, 1);
  noTrack80.tracks[80].clear();
  TestDisk noTracks8And9 = SignedDisk(kProgramSignature, 1);
  noTracks8And9.tracks[8].clear();
  noTracks8And9.tracks[9].clear();
  TestDisk emptyFirst = FormattedDisk(2, 1);
  SectorAt(emptyFirst, 0, 1).data.clear();
  const ListingCase cases[] = {
      {"track 80 absent", BuildDisk(noTrack80), 0,
       Joined({FormattedTracks(0, 79), FormattedTracks(81, 83)})},
      {"tracks 8 and 9 absent", BuildDisk(noTracks8And9), 0,
       Joined({FormattedTracks(0, 7), FormattedTracks(10, 83)})},
      {"a first sector of 0 bytes", BuildDisk(emptyFirst), 0, FormattedTracks(0, 1)},
      {"a damaged disk",
       CutInsideTrack5(BuildDisk(DamagedSixTrackDisk())),
       0,
       {"0: 16 sectors C0 H0 R1-16 N1", "1: 4 sectors C0 H1 R1-4 N1", "2: 0 sectors ",
        "4: unusable", "5: 3 sectors C2 H1 R1-3 N1"}},
      {"sectors out of order",
       BuildImage({user, OddDisk()}),
       1,
       {"7: 3 sectors C3 H1 R9 N2, C3 H1 R1 N2, C3 H1 R2 N2"}},
      {"a long track that every track shares", SharedLongTrack(), 0, shared},
      {"a truncated program disk", TruncatedProgramDisk(), 0, truncated},
  };
  for (const ListingCase& test : cases) {
    SCOPED_TRACE(test.what);
    Listed listed(test.image);
    const DiskListing disk = listed.Disk(test.disk);
    EXPECT_EQ(Tracks(disk), test.expected);
    for (const TrackListing& track : disk.tracks) {
      EXPECT_EQ(track.listed.size(), static_cast<size_t>(std::min(track.sectorCount, kMostListed)));
    }
  }
}

// Sectors that are not plain are named on their track, at most kMostListed
// of a track's and the rest counted; on the disk d88cut cuts, the worn ones
// it would cut are counted by file.
TEST(ListingTest, NamesTheMarksOfAWornDump) {
  TestDisk worn = SignedDisk(kProgramSignature, 1);
  SectorAt(worn, 3, 5).density = 0x40;
  SectorAt(worn, 3, 5).deleted = 0x10;
  SectorAt(worn, 3, 5).status = 0x10;
  SectorAt(worn, 4, 1).status = 0x35;   // outside every stretch
  SectorAt(worn, 26, 8).status = 0xB0;  // in MA004
  SectorAt(worn, 79, 14).status = 0xA0; // in MB001
  SectorAt(worn, 80, 2).density = 0x01; // in MB001
  SectorAt(worn, 80, 2).status = 0xC0;
  SectorAt(worn, 81, 16).deleted = 0x20; // an odd mark
  TestDisk wornUser = SignedDisk(kUserSignature, 2);
  SectorAt(wornUser, 77, 6).status = 0xB0;  // in MB006
  SectorAt(wornUser, 79, 16).status = 0xB0; // read by d88cut but put in no file
  TestDisk notCut = SignedDisk(kProgramSignature, 3, 2);
  SectorAt(notCut, 0, 2).status = 0xB0;
  // 100 sectors, every one of them dumped with a deleted mark.
  TestDisk crowded = FormattedDisk(1, 4);
  crowded.tracks[0].resize(100, crowded.tracks[0][15]);
  for (TestSector& sector : crowded.tracks[0]) {
    sector.deleted = 0x10;
  }
  std::string crowdedIds;
  for (size_t i = 0; i < static_cast<size_t>(kMostListed); ++i) {
    crowdedIds +=
        (i > 0 ? ", C0 H0 R" : "C0 H0 R") + std::to_string(crowded.tracks[0][i].r) + " N1";
  }
  std::vector<std::string> crowdedMarks;
  for (size_t i = 0; i < static_cast<size_t>(kMostListed); ++i) {
    const TestSector& sector = crowded.tracks[0][i];
    crowdedMarks.push_back("0 C0 H0 R" + std::to_string(sector.r) + " N1: deleted data");
  }
  const struct {
    const char* what;
    Bytes image;
    int32_t disk;
    std::vector<std::string> marked, warnings;
    int32_t markedOnTrack0;
    std::vector<std::string> tracks;
  } cases[] = {
      {"a worn program disk",
       BuildDisk(worn),
       0,
       {"3 C1 H1 R5 N1: FM, deleted data", "4 C2 H0 R1 N1: status 0x35",
        "26 C13 H0 R8 N1: data CRC error", "79 C39 H1 R14 N1: ID CRC error",
        "80 C40 H0 R2 N1: high density, no data", "81 C40 H1 R16 N1: deleted mark 0x20"},
       {"disk 0: 3 sectors that d88cut cuts were dumped with an error status: 1 in MA004, 2 in "
        "MB001; their bytes may be wrong"},
       0,
       FormattedTracks(0, 83)},
      {"one worn sector of a user disk",
       BuildDisk(wornUser),
       0,
       {"77 C38 H1 R6 N1: data CRC error", "79 C39 H1 R16 N1: data CRC error"},
       {"disk 0: 1 sector that d88cut cuts was dumped with an error status: 1 in MB006; their "
        "bytes may be wrong"},
       0,
       FormattedTracks(0, 83)},
      {"a disk that d88cut does not cut",
       BuildImage({SignedDisk(kUserSignature, 2, 2), notCut}),
       1,
       {"0 C0 H0 R2 N1: data CRC error"},
       {},
       1,
       FormattedTracks(0, 1)},
      {"more marked sectors than are listed",
       BuildDisk(crowded),
       0,
       crowdedMarks,
       {},
       100,
       {"0: 100 sectors " + crowdedIds + " ... and 36 more sectors"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Listed listed(test.image);
    const DiskListing disk = listed.Disk(test.disk);
    EXPECT_EQ(Marked(disk), test.marked);
    EXPECT_EQ(Warnings(disk), test.warnings);
    EXPECT_EQ(disk.tracks.at(0).markedCount, test.markedOnTrack0);
    EXPECT_EQ(Tracks(disk), test.tracks);
  }
}

// Each disk's place, size, media type, name and kind, and which one d88cut
// cuts: the first known disk of the file, whatever follows it.
TEST(ListingTest, TellsWhichDiskD88cutCuts) {
  TestDisk user = SignedDisk(kUserSignature, 2, 2);
  user.name = "USER";
  user.mediaType = 0x20;
  TestDisk program = SignedDisk(kProgramSignature, 3, 2);
  program.name = "PROGRAM";
  const TestDisk other = FormattedDisk(2, 4);
  const size_t userSize = BuildDisk(user).size(), programSize = BuildDisk(program).size(),
               otherSize = BuildDisk(other).size();
  const struct {
    const char* what;
    std::vector<TestDisk> disks;
    int32_t knownDisk;
    std::vector<DiskKind> kinds;
    std::vector<int64_t> offsets;
  } cases[] = {
      {"a program disk", {program}, 0, {DiskKind::Program}, {0}},
      {"a user disk, then a program disk",
       {user, program},
       0,
       {DiskKind::User, DiskKind::Program},
       {0, static_cast<int64_t>(userSize)}},
      {"an unknown disk, then a program disk, then a user disk",
       {other, program, user},
       1,
       {DiskKind::Unknown, DiskKind::Program, DiskKind::User},
       {0, static_cast<int64_t>(otherSize), static_cast<int64_t>(otherSize + programSize)}},
      {"no known disk",
       {other, other},
       -1,
       {DiskKind::Unknown, DiskKind::Unknown},
       {0, static_cast<int64_t>(otherSize)}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Listed listed(BuildImage(test.disks));
    ASSERT_EQ(listed.listing->DiskCount(), static_cast<int32_t>(test.disks.size()));
    EXPECT_EQ(listed.listing->Known().index, test.knownDisk);
    for (int32_t i = 0; i < listed.listing->DiskCount(); ++i) {
      SCOPED_TRACE(i);
      const DiskListing disk = listed.Disk(i);
      const TestDisk& built = test.disks[static_cast<size_t>(i)];
      EXPECT_TRUE(disk.listed);
      EXPECT_EQ(disk.index, i);
      EXPECT_EQ(disk.offset, test.offsets[static_cast<size_t>(i)]);
      EXPECT_EQ(disk.size, BuildDisk(built).size());
      EXPECT_EQ(disk.media, built.mediaType);
      EXPECT_STREQ(disk.name, built.name.c_str());
      EXPECT_EQ(disk.kind, test.kinds[static_cast<size_t>(i)]);
      EXPECT_EQ(disk.knownDisk, test.knownDisk);
      EXPECT_EQ(disk.cut, i == test.knownDisk);
    }
  }
}

// A file that is no D88 image at all is told so, with the reason; a
// damaged image still is one.
TEST(ListingTest, SaysWhetherAFileIsAD88Image) {
  const struct {
    const char* what;
    Bytes image;
    bool d88;
    const char* why;
  } cases[] = {
      {"a text file", ToBytes("hello\n"), false, "it is shorter than one disk header (688 bytes)"},
      {"10 KiB of zeros", Bytes(10240, 0), false,
       "none of the disk headers it would hold has a size and tracks that fit, and no track "
       "starts with a sector header"},
      {"a program disk", BuildDisk(SignedDisk(kProgramSignature, 1)), true, ""},
      {"a truncated program disk", TruncatedProgramDisk(), true, ""},
      {"a damaged unknown disk", CutInsideTrack5(BuildDisk(DamagedSixTrackDisk())), true, ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Listed listed(test.image);
    const char* why = "?";
    const bool d88 = listed.listing->Known().index >= 0 ||
                     LooksLikeD88(listed.image, static_cast<int64_t>(test.image.size()), why);
    EXPECT_EQ(d88, test.d88);
    if (!test.d88) {
      EXPECT_STREQ(why, test.why);
    }
  }
}

// What lies after the 64 disks that the programs take is never read, and
// said to be so.
TEST(ListingTest, WarnsOfBytesAfterTheLastDiskRead) {
  Bytes many;
  for (int i = 0; i < 64; ++i) {
    many = Concat({many, BuildDisk(TestDisk())});
  }
  const Bytes exactly = many;
  many.resize(many.size() + 1000, 0);
  const struct {
    const char* what;
    Bytes image;
    std::vector<std::string> warnings;
  } cases[] = {
      {"1,000 bytes after the 64th disk",
       many,
       {"disk 63: the 1,000 bytes after it are not read: the programs take at most 64 disks"}},
      {"64 disks and nothing after", exactly, {}},
      {"one disk", BuildDisk(FormattedDisk(2, 1)), {}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    Listed listed(test.image);
    std::vector<Warning> tail;
    EXPECT_TRUE(listed.listing->DescribeUnreadTail(tail));
    std::vector<std::string> placed;
    for (const Warning& warning : tail) {
      placed.push_back(Placed(warning));
    }
    EXPECT_EQ(placed, test.warnings);
  }
}

// On the disk d88cut cuts, every sector of its files is known by where its
// data lies, with the file and the bytes of it that it holds, and every
// listed sector points at its entry; the sectors its run could not read
// are named with their file.
TEST(ListingTest, KnowsWhichFileEachCutSectorHolds) {
  const TestDisk program = SignedDisk(kProgramSignature, 1);
  TestDisk noTrack80 = program;
  noTrack80.tracks[80].clear();
  const Bytes image = BuildDisk(noTrack80);
  Listed listed(image);
  const DiskListing disk = listed.Disk(0);

  // ZARERU's 24 sectors, the MA run's 91, MB001's 5 before track 80.
  ASSERT_EQ(disk.cutSectors.size(), 24u + 91u + 5u);
  const struct {
    size_t entry;
    int32_t track, r;
    const char* file;
    int32_t from, to;
  } sectors[] = {
      {0, 8, 9, "ZARERU", 0, 256},    {23, 9, 16, "ZARERU", 5888, 6144},
      {24, 25, 1, "MA001", 0, 256},   {30, 25, 7, "MA001", 1536, 1792},
      {31, 25, 8, "MA002", 0, 256},   {114, 30, 11, "MA013", 1536, 1792},
      {115, 79, 12, "MB001", 0, 256}, {119, 79, 16, "MB001", 1024, 1280},
  };
  for (const auto& expected : sectors) {
    SCOPED_TRACE(expected.entry);
    const CutSector& cut = disk.cutSectors.at(expected.entry);
    EXPECT_EQ(cut.dataPosition, static_cast<int64_t>(DataAt(image, expected.track, expected.r)));
    EXPECT_STREQ(cut.file, expected.file);
    EXPECT_EQ(cut.from, expected.from);
    EXPECT_EQ(cut.to, expected.to);
  }
  // Listed sectors point at their entries; the others at none.
  for (const TrackListing& track : disk.tracks) {
    for (const ListedSector& sector : track.listed) {
      const bool stretch = sector.cut >= 0;
      if (stretch) {
        EXPECT_EQ(disk.cutSectors.at(static_cast<size_t>(sector.cut)).dataPosition,
                  sector.dataPosition);
      }
      const bool inZareru = (track.track == 8 && sector.header.r >= 9) || track.track == 9;
      const bool inMa =
          (track.track >= 25 && track.track <= 29) || (track.track == 30 && sector.header.r <= 11);
      const bool inMb001 = track.track == 79 && sector.header.r >= 12;
      EXPECT_EQ(stretch, inZareru || inMa || inMb001)
          << "track " << track.track << " R" << static_cast<int>(sector.header.r);
    }
  }
  ASSERT_EQ(disk.missing.size(), 2u);
  for (int32_t r = 1; r <= 2; ++r) {
    const MissingSector& missing = disk.missing[static_cast<size_t>(r - 1)];
    EXPECT_EQ(missing.at.track, 80);
    EXPECT_EQ(missing.at.c, 40);
    EXPECT_EQ(missing.at.h, 0);
    EXPECT_EQ(missing.at.r, r);
    EXPECT_STREQ(missing.file, "MB001");
  }
}

// Real images made by other tools: whatever marks they carry are named;
// the two here are clean dumps, and the same marks planted in a copy show,
// on that sector alone.
TEST(ListingTest, RealImagesShowTheirMarks) {
  for (const char* file : {"CPM_Format_2D_turboCPM_X1turbo.d88", "HuBASIC_Format_2D.d88"}) {
    const fs::path path = fs::path(D88_REAL_IMAGES) / file;
    const std::string missing = RealImageMissing(path);
    if (!missing.empty()) {
      GTEST_SKIP() << missing;
    }
    SCOPED_TRACE(file);
    Bytes bytes = ReadBytes(path);
    {
      Listed clean(bytes);
      for (int32_t i = 0; i < clean.listing->DiskCount(); ++i) {
        EXPECT_TRUE(Marked(clean.Disk(i)).empty()) << "a plain dump has no marks";
      }
    }
    // The third sector header of track 5, with a data CRC error and FM.
    const size_t header = TrackOffsetField(bytes, 5) + 2 * (16 + 256);
    bytes[header + 6] = 0x40;
    bytes[header + 8] = 0xB0;
    Listed marked(bytes);
    EXPECT_EQ(Marked(marked.Disk(0)),
              (std::vector<std::string>{
                  "5 C" + std::to_string(bytes[header]) + " H" + std::to_string(bytes[header + 1]) +
                  " R" + std::to_string(bytes[header + 2]) + " N" +
                  std::to_string(bytes[header + 3]) + ": FM, data CRC error"}));
  }
}

} // namespace

} // namespace d88
