// d88info end to end: the built program run as a process on built images,
// checked by its exit status and the whole of both streams: each kind of
// line it prints, its options, its failures. What the listing finds and
// warns of is the listing's own tests'.
#include <algorithm>
#include <clocale>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "known_disks.h"
#include "test_files.h"
#include "traced_calls.h"

namespace d88 {

namespace {

// The line of a formatted track: 16 sectors, C and H from its index.
std::string FormattedTrack(int disk, int track) {
  return "disk " + std::to_string(disk) + " track " + std::to_string(track) + ": 16 sectors: C" +
         std::to_string(track / 2) + " H" + std::to_string(track % 2) + " R1-16 N1\n";
}

// What d88info says of a known disk of only a few tracks, whose stretches'
// tracks are all absent.
const std::string kProgramDiskMissesItsTracks =
    "disk 0 tracks 8-9 warning: d88cut's run stops where track 8 is absent: ZARERU is not "
    "written\n"
    "disk 0 tracks 25-30 warning: d88cut's run stops where track 25 is absent: MA001 to MA013 "
    "come out short, the rest zeros\n"
    "disk 0 tracks 79-80 warning: d88cut's run stops where track 79 is absent: MB001 is not "
    "written\n";
const std::string kUserDiskMissesItsTracks =
    "disk 0 tracks 76-79 warning: d88cut's run stops where track 76 is absent: MB002 to MB013 "
    "come out short, the rest zeros\n";

std::string FormattedTracks(int disk, int from, int to) {
  std::string lines;
  for (int track = from; track <= to; ++track) {
    lines += FormattedTrack(disk, track);
  }
  return lines;
}

class InfoTest : public ::testing::Test {
protected:
  ProcessResult Info(const Bytes& image) {
    WriteBytes(imagePath, image);
    return RunProgram(fs::path(D88INFO_PATH), {imagePath.string()}, scratch.path());
  }
  std::string Head(size_t size, int disks) {
    return imagePath.string() + ": " + std::to_string(size) + " bytes, D88, " +
           std::to_string(disks) + (disks == 1 ? " disk\n" : " disks\n");
  }

  ScratchFolder scratch;
  fs::path imagePath = scratch / "image.d88";
};

TEST_F(InfoTest, ListsAProgramDisk) {
  TestDisk disk = SignedDisk(kProgramSignature, 1);
  disk.name = "PROGRAM";
  const Bytes image = BuildDisk(disk);
  const ProcessResult result = Info(image);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            Text(Head(image.size(), 1) + "disk 0: offset 0, size " + std::to_string(image.size()) +
                 ", media 0x00 2D, program disk, the one d88cut cuts, name \"PROGRAM\"\n" +
                 FormattedTracks(0, 0, 83)));
}

TEST_F(InfoTest, ListsEveryDiskOfAFile) {
  TestDisk user = SignedDisk(kUserSignature, 2, 2);
  user.name = "USER";
  user.mediaType = 0x20;
  const TestDisk odd = OddDisk();
  const size_t userSize = BuildDisk(user).size();
  const Bytes image = BuildImage({user, odd});
  const ProcessResult result = Info(image);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            Text(Head(image.size(), 2) + "disk 0: offset 0, size " + std::to_string(userSize) +
                 ", media 0x20 2HD, user disk, the one d88cut cuts, name \"USER\"\n" +
                 kUserDiskMissesItsTracks + FormattedTracks(0, 0, 1) + "disk 1: offset " +
                 std::to_string(userSize) + ", size " + std::to_string(image.size() - userSize) +
                 ", media 0x30, unknown disk, name \"ODD\"\n"
                 "disk 1 warning: no first sector (track 0, C0 H0 R1 N1) to hold a signature\n"
                 "disk 1 track 7: 3 sectors: C3 H1 R9 N2, C3 H1 R1 N2, C3 H1 R2 N2\n"));
}

// Every kind of line the listing prints, in its place: a file that is no
// D88 image at all, in one line; a damaged disk's warnings of itself and
// of its tracks, a track of no sectors, a name with a control byte; a known
// disk that d88cut does not cut, its marked sectors, a track that is
// another track again, and more marked sectors than are listed; what lies
// after the 64 disks that the programs take.
TEST_F(InfoTest, ShowsEachKindOfLine) {
  const Bytes whole = BuildDisk(DamagedSixTrackDisk());
  const Bytes damagedImage = CutInsideTrack5(whole);
  const size_t cut = damagedImage.size();
  const std::string size = std::to_string(whole.size());

  // A user disk, then a program disk whose track 1 is its track 0 again,
  // with a worn sector, then a disk of 66 sectors with a deleted mark.
  const TestDisk user = SignedDisk(kUserSignature, 2, 2);
  TestDisk program = SignedDisk(kProgramSignature, 3, 2);
  SectorAt(program, 0, 2).status = 0xB0;
  program.trackOffsetFields[1] = 688;
  TestDisk deleted;
  deleted.tracks.resize(1);
  for (int r = 1; r <= 66; ++r) {
    TestSector sector = {0, 0, static_cast<uint8_t>(r), 1, Bytes(256, 0x11)};
    sector.deleted = 0x10;
    deleted.tracks[0].push_back(sector);
  }
  const size_t userSize = BuildDisk(user).size(), programSize = BuildDisk(program).size();
  const Bytes threeDisks = BuildImage({user, program, deleted});
  std::string deletedLines;
  for (int r = 1; r <= 64; ++r) {
    deletedLines += "disk 2 track 0 sector C0 H0 R" + std::to_string(r) + " N1: deleted data\n";
  }

  // 64 copies of a disk with no tracks, then 1,000 bytes more.
  Bytes many;
  for (int i = 0; i < 64; ++i) {
    many = Concat({many, BuildDisk(TestDisk())});
  }
  many.resize(many.size() + 1000, 0);
  std::string manyLines = Head(many.size(), 64);
  for (int i = 0; i < 64; ++i) {
    manyLines += "disk " + std::to_string(i) + ": offset " + std::to_string(688 * i) +
                 ", size 688, media 0x00 2D, unknown disk, name \"\"\n"
                 "disk " +
                 std::to_string(i) +
                 " warning: no first sector (track 0, C0 H0 R1 N1) to hold a signature\n";
  }
  manyLines += "disk 63 warning: the 1,000 bytes after it are not read: the programs take at most "
               "64 disks\n";

  const struct {
    const char* what;
    Bytes image;
    std::string out;
  } cases[] = {
      {"a text file", ToBytes("hello\n"),
       NotAnImage(imagePath.string(), 6, "it is shorter than one disk header (688 bytes)", "") +
           "\n"},
      {"a damaged disk", damagedImage,
       Head(damagedImage.size(), 1) + "disk 0: offset 0, size " + size +
           ", media 0x30, unknown disk, name \"\x83\x65\x83\x58\x83\x67\\x01X\"\n" +
           "disk 0 warning: its size runs " + std::to_string(whole.size() - cut) +
           " bytes past the end of the file\n"
           "disk 0 warning: its first sector holds 10 bytes, too few for a signature\n" +
           FormattedTrack(0, 0) +
           "disk 0 track 1: 4 sectors: C0 H1 R1-4 N1\n"
           "disk 0 track 1 warning: sector header 4 has a sector count of 0; d88cut finds "
           "no sector from there on\n" +
           "disk 0 track 2: 0 sectors\n"
           "disk 0 track 2 warning: its first sector header has a sector count of 0; "
           "d88cut finds no sector on it\n"
           "disk 0 track 4 warning: offset 2147483647 lies beyond the disk's size " +
           size +
           "; d88cut can't read this track\n"
           "disk 0 track 5: 3 sectors: C2 H1 R1-3 N1\n"
           "disk 0 track 5 warning: its sectors run past the end of the file after 2 whole "
           "sectors\n"},
      {"three disks, the second not cut", threeDisks,
       Head(threeDisks.size(), 3) + "disk 0: offset 0, size " + std::to_string(userSize) +
           ", media 0x00 2D, user disk, the one d88cut cuts, name \"\"\n" +
           kUserDiskMissesItsTracks + FormattedTracks(0, 0, 1) + "disk 1: offset " +
           std::to_string(userSize) + ", size " + std::to_string(programSize) +
           ", media 0x00 2D, program disk, not cut: disk 0 comes first, name \"\"\n" +
           FormattedTrack(1, 0) + "disk 1 track 0 sector C0 H0 R2 N1: data CRC error\n" +
           "disk 1 track 1: the same sectors as track 0\n"
           "disk 2: offset " +
           std::to_string(userSize + programSize) + ", size " +
           std::to_string(threeDisks.size() - userSize - programSize) +
           ", media 0x00 2D, unknown disk, name \"\"\n"
           "disk 2 track 0: 66 sectors: C0 H0 R1-66 N1\n" +
           deletedLines + "disk 2 track 0: ... and 2 more sectors that are not plain\n"},
      {"bytes after the 64th disk", many, manyLines},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const ProcessResult result = Info(test.image);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, Text(test.out));
  }
}

TEST_F(InfoTest, ReportsUsageAndOpenErrors) {
  const std::string usageLine =
      "Usage: d88info [--json] [--disk N] IMAGE.d88\n";
  const std::vector<std::vector<std::string>> wrong = {{},
                                                       {"a.d88", "b.d88"},
                                                       {"--json"},
                                                       {"--disk", "x", "a.d88"},
                                                       {"--disk", "64", "a.d88"},
                                                       {"--fast", "a.d88"}};
  for (const auto& args : wrong) {
    SCOPED_TRACE(args.size());
    const ProcessResult usage = RunProgram(fs::path(D88INFO_PATH), args, scratch.path());
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err, Text(usageLine));
  }

  const fs::path missing = scratch / "missing.d88";
  const ProcessResult open = RunProgram(fs::path(D88INFO_PATH), {missing.string()}, scratch.path());
  EXPECT_EQ(open.status, 1);
  EXPECT_EQ(open.out, "");
  EXPECT_EQ(open.err,
            Text("d88info: can't open " + missing.string() + ": " + std::strerror(ENOENT) + "\n"));
}

#ifndef _WIN32

// One disk of an image, by itself: the image's line, then that disk's, in
// text and in JSON; a disk the image does not hold is said to be so.
TEST_F(InfoTest, ListsOneDiskByItself) {
  const TestDisk program = SignedDisk(kProgramSignature, 1, 2);
  const TestDisk other = FormattedDisk(2, 2);
  const Bytes image = BuildImage({other, program, other});
  WriteBytes(imagePath, image);
  const std::string otherSize = std::to_string(BuildDisk(other).size());
  ProcessResult result =
      RunProgram(D88INFO_PATH, {"--disk", "2", imagePath.string()}, scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, Text(Head(image.size(), 3) + "disk 2: offset " +
                             std::to_string(image.size() - BuildDisk(other).size()) + ", size " +
                             otherSize + ", media 0x00 2D, unknown disk, name \"\"\n" +
                             FormattedTrack(2, 0) + FormattedTrack(2, 1)));

  result = RunProgram(D88INFO_PATH, {"--json", "--disk", "1", imagePath.string()}, scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.out.find("\"knownDisk\":1,"), std::string::npos);
  EXPECT_NE(result.out.find("\"disks\":[{\"index\":1,"), std::string::npos);
  EXPECT_EQ(result.out.find("\"index\":0,"), std::string::npos);
  EXPECT_EQ(result.out.find("\"index\":2,"), std::string::npos);

  result = RunProgram(D88INFO_PATH, {"--disk", "3", imagePath.string()}, scratch.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            Text("d88info: " + imagePath.string() + " holds 3 disks: there is no disk 3\n"));
}

// A failed read of the image ends the listing where it happened, with the
// system's reason: each read fails in a run of its own, and each run lists
// what the run with no failure lists up to some line, more the later the
// read. A read before the disk is recognised lists nothing; a read of a
// track's sectors ends the listing at the disk's lines, or after track 0.
TEST_F(InfoTest, AReadErrorEndsTheListingWithTheReason) {
  const TestDisk disk = SignedDisk(kProgramSignature, 1, 4);
  const Bytes image = BuildDisk(disk);
  WriteBytes(imagePath, image);
  const std::string err =
      "d88info: can't read " + imagePath.string() + ": " + std::strerror(EIO) + "\n";
  const std::string diskLines = Head(image.size(), 1) + "disk 0: offset 0, size " +
                                std::to_string(image.size()) +
                                ", media 0x00 2D, program disk, the one d88cut cuts, name \"\"\n" +
                                kProgramDiskMissesItsTracks;
  const std::string whole = diskLines + FormattedTracks(0, 0, 3);
  std::set<std::string> listed;
  std::string before;
  const int reads = FailEachInTurn(
      D88INFO_PATH, {imagePath.string()}, scratch.path(), {"read", imagePath, ""}, EIO, [] {},
      [&](int when, const ProcessResult& result) {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, err);
        EXPECT_EQ(whole.rfind(result.out, 0), 0u) << result.out;
        EXPECT_TRUE(result.out.empty() || result.out.back() == '\n') << result.out;
        EXPECT_GE(result.out.size(), before.size()) << "less listed than for an earlier read";
        if (when == 1) {
          EXPECT_EQ(result.out, "");
        }
        before = result.out;
        listed.insert(result.out);
      });
  if (reads < 0) {
    GTEST_SKIP() << "calls can't be traced here";
  }
  // Some failed read comes before anything is listed, and some after the
  // disk and a part of its tracks.
  EXPECT_EQ(listed.count(""), 1u);
  const bool partly = std::any_of(listed.begin(), listed.end(), [&](const std::string& out) {
    return out.size() > diskLines.size() + FormattedTrack(0, 0).size() - 1 &&
           out.size() < whole.size() && out.rfind(diskLines + FormattedTrack(0, 0), 0) == 0;
  });
  EXPECT_TRUE(partly) << "no failed read lists a part of the tracks";
}

// A Shift_JIS disk name reads right on a UTF-8 terminal; elsewhere it is
// the bytes the image holds.
TEST_F(InfoTest, AShiftJisNameReadsRightOnATerminal) {
  TestDisk disk = FormattedDisk(1, 1);
  disk.name = "\x83\x65\x83\x58\x83\x67"; // テスト
  const Bytes image = BuildDisk(disk);
  WriteBytes(imagePath, image);
  const std::string line = "disk 0: offset 0, size " + std::to_string(image.size()) +
                           ", media 0x00 2D, unknown disk, name \"";
  const ProcessResult utf8 =
      RunOnTerminal(D88INFO_PATH, {imagePath.string()}, scratch.path(), "C.UTF-8");
  EXPECT_EQ(utf8.status, 0);
  EXPECT_EQ(utf8.out,
            Head(image.size(), 1) + line + u8"\u30c6\u30b9\u30c8\"\n" + FormattedTrack(0, 0));
  const ProcessResult plain =
      RunOnTerminal(D88INFO_PATH, {imagePath.string()}, scratch.path(), "C");
  EXPECT_EQ(plain.out, Head(image.size(), 1) + line + disk.name + "\"\n" + FormattedTrack(0, 0));
}

// Whether `text` is UTF-8 by the C library's strict reading: no stray byte,
// no overlong or cut sequence, no surrogate.
bool IsStrictUtf8(const std::string& text) {
  std::mbstate_t state{};
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    wchar_t ch;
    const size_t used = std::mbrtowc(&ch, p, left, &state);
    if (used == static_cast<size_t>(-1) || used == static_cast<size_t>(-2)) {
      return false;
    }
    const size_t step = used == 0 ? 1 : used;
    p += step;
    left -= step;
  }
  return true;
}

// A name is shown, never obeyed: a path or a disk name with ESC, CR, a
// line feed or the C1 controls CSI and OSC in UTF-8 keeps the listing one
// line a line and the terminal as it was; Shift_JIS stays the text it is.
// In JSON every string is valid UTF-8, the bytes that are not UTF-8 as the
// characters of their Latin-1 reading.
TEST_F(InfoTest, NamesAreShownNeverObeyed) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  TestDisk disk = FormattedDisk(1, 1);
  disk.name = "A\xc2\x9b"
              "2JB\x1b]0;x\x07";
  const Bytes image = BuildDisk(disk);
  const std::string size = std::to_string(image.size());
  const struct {
    const char* what;
    std::string name, shown, json;
  } cases[] = {
      {"ESC", "clr\x1b[2J\x1b[Hfake.d88", "clr\\e[2J\\e[Hfake.d88",
       "clr\\u001b[2J\\u001b[Hfake.d88"},
      {"a line feed and a CR", "two\nlines\r.d88", "two\\nlines\\r.d88",
       "two\\u000alines\\u000d.d88"},
      {"DEL and CSI in UTF-8",
       "del\x7f\xc2\x9b"
       "2J.d88",
       "del\\x7f\\xc2\\x9b"
       "2J.d88",
       "del\\u007f\\u009b2J.d88"},
      {"Shift_JIS", "\x83\x65\x83\x58\x83\x67.d88", "\x83\x65\x83\x58\x83\x67.d88",
       "\\u0083e\\u0083X\\u0083g.d88"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const fs::path path = scratch / test.name;
    WriteBytes(path, image);
    const std::string folder = scratch.path().string() + "/";
    ProcessResult result = RunProgram(D88INFO_PATH, {path.string()}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, folder + test.shown + ": " + size + " bytes, D88, 1 disk\n" +
                              "disk 0: offset 0, size " + size +
                              ", media 0x00 2D, unknown disk, name \"A\\xc2\\x9b"
                              "2JB\\e]0;x\\a\"\n" +
                              FormattedTrack(0, 0));

    result = RunProgram(D88INFO_PATH, {"--json", path.string()}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(IsStrictUtf8(result.out));
    EXPECT_EQ(result.out.rfind("{\"file\":\"" + folder + test.json + "\",", 0), 0u)
        << result.out.substr(0, 120);
    fs::remove(path);
  }
  std::setlocale(LC_CTYPE, "C");
}

TEST_F(InfoTest, AFailingStandardOutputIsReported) {
  WriteBytes(imagePath, BuildDisk(SignedDisk(kProgramSignature, 1)));
  const ProcessResult result =
      RunProgram(D88INFO_PATH, {imagePath.string()}, scratch.path(), kOutputToFullDevice);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            std::string("standard output: could not be written: ") + std::strerror(ENOSPC) + "\n");
}

// Data past the 2 GiB that the programs read is said to be so, in a
// sparse file that goes on past it.
TEST_F(InfoTest, DataBeyond2GiBIsNamedSo) {
  TestDisk disk = FormattedDisk(2, 1);
  disk.sizeField = 0xFFFFFFFF;
  const Bytes built = BuildDisk(disk);
  // Track 1's first header lies just below 2 GiB, its data across: the
  // programs see that one sector, and none of it whole.
  const uint32_t far = (uint32_t{1} << 31) - 16 - 100;
  Bytes image = built;
  for (int i = 0; i < 4; ++i) {
    image[0x20 + 4 + i] = static_cast<uint8_t>(far >> (8 * i));
  }
  WriteBytes(imagePath, image);
  {
    std::fstream out(imagePath, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(far));
    const uint32_t track1 = TrackOffsetField(built, 1);
    out.write(reinterpret_cast<const char*>(built.data() + track1),
              static_cast<std::streamsize>(built.size() - track1));
    ASSERT_TRUE(out.good());
  }
  const uint64_t size = fs::file_size(imagePath);
  const ProcessResult result = RunProgram(D88INFO_PATH, {imagePath.string()}, scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            Head(size, 1) +
                "disk 0: offset 0, size 4294967295, media 0x00 2D, unknown disk, name \"\"\n"
                "disk 0 warning: its size runs " +
                std::to_string(4294967295u - size) + " bytes past the end of the file\n" +
                FormattedTrack(0, 0) +
                "disk 0 track 1: 1 sectors: C0 H1 R1 N1\n"
                "disk 0 track 1 warning: its sectors run beyond the 2 GiB that the programs read "
                "after 0 whole sectors\n");
}

// A disk that would start at or past 2 GiB is not read, and d88info says so.
TEST_F(InfoTest, ADiskAt2GiBIsNamedSo) {
  TestDisk disk = FormattedDisk(2, 1);
  disk.sizeField = int64_t{1} << 31;
  const Bytes built = BuildDisk(disk);
  WriteBytes(imagePath, built);
  {
    std::fstream out(imagePath, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff{1} << 31);
    out.write(reinterpret_cast<const char*>(built.data()), 688);
    ASSERT_TRUE(out.good());
  }
  const ProcessResult result = RunProgram(D88INFO_PATH, {imagePath.string()}, scratch.path());
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out,
            Head((uint64_t{1} << 31) + 688, 1) +
                "disk 0: offset 0, size 2147483648, media 0x00 2D, unknown disk, name \"\"\n" +
                FormattedTracks(0, 0, 1) +
                "disk 0 warning: the 688 bytes after it are not read: a disk there would start at "
                "offset 2147483648, at or past the 2 GiB that the programs read\n");
}
#endif

} // namespace

} // namespace d88
