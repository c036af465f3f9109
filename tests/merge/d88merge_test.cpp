// d88merge end to end: dumps built in code, each worn in its own places
// and shaped as dumpers write worn sectors, merged into NEW, checked by
// NEW's bytes, both streams, the exit status, the report, what d88cut
// makes of NEW, and the dumps left as they were.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <gtest/gtest.h>

#include "known_disks.h"
#include "test_files.h"
#include "traced_calls.h"

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace d88 {

namespace {

// The sector as a worn dump holds it: `status` recorded, and some of its
// bytes changed, from `from` on.
void Wear(TestDisk& disk, int32_t track, int32_t r, uint8_t status, size_t from = 0,
          size_t count = 40) {
  TestSector& sector = SectorAt(disk, track, r);
  sector.status = status;
  for (size_t i = from; i < from + count && i < sector.data.size(); ++i) {
    sector.data[i] ^= 0x5A;
  }
}

// The sector read worn with bit `bit` of bytes [from, from + count) wrong,
// as a weak area reads.
void FlipBits(TestDisk& disk, int32_t track, int32_t r, int bit, size_t from, size_t count) {
  TestSector& sector = SectorAt(disk, track, r);
  sector.status = 0xB0;
  for (size_t i = from; i < from + count; ++i) {
    sector.data[i] ^= static_cast<uint8_t>(1 << bit);
  }
}

// 1,343 and the like.
std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value);
  for (int64_t at = static_cast<int64_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

std::string ProgramSummary(int64_t mended, int64_t partial, int64_t unverified, int64_t suspect,
                           int64_t preferred) {
  const int64_t clean = 1344 - mended - partial - unverified - suspect - preferred;
  return "d88merge: 1 disk, 1,344 sectors: " + Grouped(clean) + " clean in every dump, " +
         std::to_string(mended) + " mended, " + std::to_string(partial) +
         " from some dumps only, " + std::to_string(unverified) + " unverified, " +
         std::to_string(suspect) + " suspect, " + std::to_string(preferred) +
         " chosen by --prefer\n";
}

// The lines that end a merge with sectors it could not prove, one track.
std::string StillUnverified(int32_t track, const std::string& what) {
  return "d88merge: still unverified, by track:\n"
         "disk 0 track " +
         std::to_string(track) + ": " + what + " of 16 sectors\nd88merge: dump track " +
         std::to_string(track) + " again\n";
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class MergeTest : public ::testing::Test {
protected:
  fs::path DumpPath(size_t i) const { return scratch / ("dump" + std::to_string(i + 1) + ".d88"); }

  std::vector<std::string> MergeArgs(size_t dumps, const std::vector<std::string>& extra) const {
    std::vector<std::string> args = {"-o", newPath.string()};
    for (size_t i = 0; i < dumps; ++i) {
      args.push_back(DumpPath(i).string());
    }
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Writes the dumps, merges them into NEW in the scratch folder, and
  // checks that the dumps are as they were.
  ProcessResult Merge(const std::vector<Bytes>& dumps, const std::vector<std::string>& extra = {},
                      const std::string& launcher = "") {
    for (size_t i = 0; i < dumps.size(); ++i) {
      WriteBytes(DumpPath(i), dumps[i]);
    }
    ProcessResult result =
        RunProgram(D88MERGE_PATH, MergeArgs(dumps.size(), extra), scratch.path(), launcher);
    for (size_t i = 0; i < dumps.size(); ++i) {
      EXPECT_TRUE(SameBytes(dumps[i], ReadBytes(DumpPath(i)))) << "dump " << i + 1 << " changed";
    }
    return result;
  }

  ProcessResult Merge(const std::vector<TestDisk>& dumps,
                      const std::vector<std::string>& extra = {},
                      const std::string& launcher = "") {
    std::vector<Bytes> built;
    for (const TestDisk& disk : dumps) {
      built.push_back(BuildDisk(disk));
    }
    return Merge(built, extra, launcher);
  }

  // NEW cut by d88cut, in a folder of its own.
  ProcessResult CutNew() {
    const fs::path folder = scratch / "cut";
    FreshFolder(folder);
    return RunProgram(D88CUT_PATH, {newPath.string()}, folder);
  }

  // Nothing of NEW, and no temporary file, but the dumps.
  void ExpectNoNew(size_t dumps) {
    std::vector<std::string> names;
    for (size_t i = 0; i < dumps; ++i) {
      names.push_back("dump" + std::to_string(i + 1) + ".d88");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(FileNames(scratch.path()), names);
  }

  ScratchFolder scratch;
  fs::path newPath = scratch / "new.d88";
  const TestDisk program = SignedDisk(kProgramSignature, 1);
};

// Three dumps, each worn somewhere else: every worn sector has a clean copy
// elsewhere, so NEW is the disk itself, and d88cut cuts it whole. An ID
// CRC error and a sector not found hold no data of the disk.
TEST_F(MergeTest, DisjointWornSectorsGiveACleanImage) {
  TestDisk one = program, two = program, three = program;
  Wear(one, 26, 8, 0xB0);   // MA004
  Wear(two, 9, 3, 0xA0);    // ZARERU
  Wear(three, 80, 2, 0xC0); // MB001
  const ProcessResult result = Merge({one, two, three});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            Text("disk 0 track 9 sector C4 H1 R3 N1: mended: clean in dumps 1, 3, no data in "
                 "dump 2\n"
                 "disk 0 track 26 sector C13 H0 R8 N1: mended: clean in dumps 2, 3, worn in dump "
                 "1\n"
                 "disk 0 track 80 sector C40 H0 R2 N1: mended: clean in dumps 1, 2, no data in "
                 "dump 3\n" +
                 ProgramSummary(3, 0, 0, 0, 0)));
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(SameBytes(BuildDisk(program), ReadBytes(newPath)));
  const ProcessResult cut = CutNew();
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.err, "");
  ExpectFolderHolds(scratch / "cut", ProgramDiskFiles(program));
}

// A sector worn in every dump: bit by bit the value most copies have; its
// error status stays, so d88cut still says its bytes may be wrong. Each
// copy is wrong in other bits of the same bytes, where a vote of whole
// bytes finds no two alike.
TEST_F(MergeTest, ASectorWornEverywhereIsVotedBitByBitAndStaysMarked) {
  TestDisk one = program, two = program, three = program;
  FlipBits(one, 26, 8, 0, 0, 20);
  FlipBits(two, 26, 8, 1, 10, 20);
  FlipBits(three, 26, 8, 2, 15, 1);
  const ProcessResult result = Merge({one, two, three});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out,
            Text("disk 0 track 26 sector C13 H0 R8 N1: unverified: worn in dumps 1, 2, 3; the "
                 "copies disagree on 30 bytes\n" +
                 ProgramSummary(0, 0, 1, 0, 0) + StillUnverified(26, "1 unverified")));
  EXPECT_EQ(result.err, "");
  TestDisk expected = program;
  SectorAt(expected, 26, 8).status = 0xB0;
  EXPECT_TRUE(SameBytes(BuildDisk(expected), ReadBytes(newPath)));
  const ProcessResult cut = CutNew();
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.err, Text("MA004: sector C13 H0 R8 N1 (track 26) was dumped with a data CRC "
                          "error; its bytes may be wrong\n"));
}

// Clean copies that differ: no rule can tell which is right, so nothing is
// written, and each such sector says which dumps agree; the refusal says
// how to choose. With --prefer, the chosen dump's copies are taken, and
// each such sector is named.
TEST_F(MergeTest, CleanCopiesThatDifferWriteNothingUnlessADumpIsPreferred) {
  TestDisk one = program, two = program, three = program;
  SectorAt(two, 30, 1).data[5] ^= 1;
  SectorAt(three, 30, 1).data[5] ^= 1;
  SectorAt(three, 2, 2).data.resize(128);
  const std::string conflicts =
      "disk 0 track 2 sector C1 H0 R2 N1: conflict: the clean copies differ in size: dumps 1, 2 "
      "agree; dump 3\n"
      "disk 0 track 30 sector C15 H0 R1 N1: conflict: the clean copies differ: dump 1; dumps 2, "
      "3 agree\n";
  ProcessResult result = Merge({one, two, three});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, Text(conflicts));
  EXPECT_EQ(result.err, Text("d88merge: " + newPath.string() +
                             ": not written: 2 sectors have clean copies that differ; with "
                             "--prefer N, dump N's copy of each is taken\n"));
  ExpectNoNew(3);

  const struct {
    const char* prefer;
    const TestDisk& expected;
    std::string lines;
  } cases[] = {
      {"2", two,
       "disk 0 track 2 sector C1 H0 R2 N1: preferred: the clean copies differ in size: dumps 1, 2 "
       "agree; dump 3; dump 2's taken, as --prefer 2 asks\n"
       "disk 0 track 30 sector C15 H0 R1 N1: preferred: the clean copies differ: dump 1; dumps 2, "
       "3 agree; dump 2's taken, as --prefer 2 asks\n"},
      {"3", three,
       "disk 0 track 2 sector C1 H0 R2 N1: preferred: the clean copies differ in size: dumps 1, 2 "
       "agree; dump 3; dump 3's taken, as --prefer 3 asks\n"
       "disk 0 track 30 sector C15 H0 R1 N1: preferred: the clean copies differ: dump 1; dumps 2, "
       "3 agree; dump 3's taken, as --prefer 3 asks\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.prefer);
    fs::remove(newPath);
    result = Merge({one, two, three}, {"--prefer", test.prefer});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, Text(test.lines + ProgramSummary(0, 0, 0, 0, 2) +
                               "d88merge: still unverified, by track:\n"
                               "disk 0 track 2: 1 chosen by --prefer of 16 sectors\n"
                               "disk 0 track 30: 1 chosen by --prefer of 16 sectors\n"
                               "d88merge: dump tracks 2, 30 again\n"));
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(SameBytes(BuildDisk(test.expected), ReadBytes(newPath)));
  }

  // The preferred dump has no clean copy of a sector: the copy most dumps
  // agree on.
  TestDisk four = program;
  Wear(four, 30, 1, 0xB0);
  SectorAt(three, 2, 2).data = SectorAt(one, 2, 2).data;
  fs::remove(newPath);
  result = Merge({one, two, three, four}, {"--prefer", "4"});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out,
            Text("disk 0 track 30 sector C15 H0 R1 N1: preferred: the clean copies differ: dump "
                 "1; dumps 2, 3 agree; dump 2's taken, the copy most dumps agree on (dump 4 has "
                 "no clean copy)\n" +
                 ProgramSummary(0, 0, 0, 0, 1) + StillUnverified(30, "1 chosen by --prefer")));
  EXPECT_TRUE(SameBytes(BuildDisk(two), ReadBytes(newPath)));
}

// A sector one dump did not find is taken from those that did; a repeated
// ID is matched by its place among the sectors of that ID.
TEST_F(MergeTest, NoSectorThatAnyDumpFoundIsLost) {
  TestDisk one = program, two = program;
  TestTrack& track5 = two.tracks[5];
  track5.erase(track5.begin() + 4); // R 5 not found
  TestDisk repeated = program;
  TestTrack& track3 = repeated.tracks[3];
  track3.push_back(track3[2]); // a second C1 H1 R3 N1, at the end
  track3.back().data.assign(256, 0x77);
  TestDisk repeatedWorn = repeated;
  repeatedWorn.tracks[3].back().status = 0xB0;
  repeatedWorn.tracks[3].back().data[0] ^= 1;

  ProcessResult result = Merge({one, two});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            Text("disk 0 track 5 sector C2 H1 R5 N1: from dump 1: not found in dump 2\n" +
                 ProgramSummary(0, 1, 0, 0, 0)));
  EXPECT_TRUE(SameBytes(BuildDisk(program), ReadBytes(newPath)));

  fs::remove(newPath);
  result = Merge({repeatedWorn, repeated});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            Text("disk 0 track 3 sector C1 H1 R3 N1 (number 2 of that ID): mended: clean in dump "
                 "2, worn in dump 1\n"
                 "d88merge: 1 disk, 1,345 sectors: 1,344 clean in every dump, 1 mended, 0 from "
                 "some dumps only, 0 unverified, 0 suspect, 0 chosen by --prefer\n"));
  EXPECT_TRUE(SameBytes(BuildDisk(repeated), ReadBytes(newPath)));
}

// Each shape a dump of a worn disk takes, merged: the lines, the status,
// and NEW's bytes, or no NEW.
TEST_F(MergeTest, EachShapeOfWornDumpsGivesItsLinesStatusAndImage) {
  TestDisk sizeZero = program; // what one dumper writes for a sector it can't read
  SectorAt(sizeZero, 26, 8).status = 0xB0;
  SectorAt(sizeZero, 26, 8).data.clear();
  TestDisk placeholder = program; // what others write: no data mark, and zeros
  SectorAt(placeholder, 26, 8).status = 0xF0;
  SectorAt(placeholder, 26, 8).data.assign(256, 0);
  TestDisk readOnce = program;
  Wear(readOnce, 26, 8, 0xB0, 7, 1);

  TestDisk repeated = program; // two sectors of one ID on track 3
  repeated.tracks[3].push_back(SectorAt(program, 3, 3));
  repeated.tracks[3].back().data.assign(256, 0x77);
  TestDisk rotated = repeated; // the same track, dumped from its sixth sector on
  std::rotate(rotated.tracks[3].begin(), rotated.tracks[3].begin() + 5, rotated.tracks[3].end());

  TestDisk badClean = program, wornA = program, wornB = program;
  SectorAt(badClean, 26, 8).data[0] ^= 0x10; // a CRC that passed on a wrong byte
  Wear(wornA, 26, 8, 0xB0, 100, 1);
  Wear(wornB, 26, 8, 0xB0, 200, 1);

  TestDisk stable = program;
  Wear(stable, 26, 8, 0xB0, 0, 10);

  TestDisk renamed = program;
  renamed.name = "OTHER";
  Bytes protectedDisk = BuildDisk(program);
  protectedDisk[0x1A] = 0x10;
  protectedDisk[0x1B] = 0x10;

  // Sectors whose sizes are no multiple of 8.
  TestDisk odd = FormattedDisk(4, 3);
  const size_t sizes[] = {100, 255, 257, 1, 7, 9, 1023};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    odd.tracks[i % 4][i].data.resize(sizes[i], 0x3C);
  }

  const std::string track26 = "disk 0 track 26 sector C13 H0 R8 N1: ";
  const struct {
    const char* what;
    std::vector<Bytes> dumps;
    int status;
    std::string out, err;
    Bytes expected; // empty: no NEW
  } cases[] = {
      {"a worn copy of size 0 beside two clean ones",
       {BuildDisk(program), BuildDisk(program), BuildDisk(sizeZero)},
       0,
       track26 + "mended: clean in dumps 1, 2, no data in dump 3\n" + ProgramSummary(1, 0, 0, 0, 0),
       "",
       BuildDisk(program)},
      {"a placeholder with no data mark and one worn copy with data",
       {BuildDisk(placeholder), BuildDisk(readOnce)},
       3,
       track26 + "unverified: worn in dump 2, no data in dump 1; one copy, nothing to compare\n" +
           ProgramSummary(0, 0, 1, 0, 0) + StillUnverified(26, "1 unverified"),
       "",
       BuildDisk(readOnce)},
      {"a repeated ID on a track dumped from another sector in one dump",
       {BuildDisk(repeated), BuildDisk(rotated)},
       0,
       "d88merge: 1 disk, 1,345 sectors: 1,345 clean in every dump, 0 mended, 0 from some dumps "
       "only, 0 unverified, 0 suspect, 0 chosen by --prefer\n",
       "",
       BuildDisk(repeated)},
      {"one clean copy that two worn copies agree against",
       {BuildDisk(badClean), BuildDisk(wornA), BuildDisk(wornB)},
       3,
       track26 +
           "suspect: clean in dump 1, worn in dumps 2, 3; dumps 2, 3 agree with each other "
           "against it at 1 byte; dump 1's copy kept\n" +
           ProgramSummary(0, 0, 0, 1, 0) + StillUnverified(26, "1 suspect"),
       "",
       BuildDisk(badClean)},
      {"the same worn bytes in every dump",
       {BuildDisk(stable), BuildDisk(stable), BuildDisk(stable)},
       3,
       track26 +
           "unverified: worn in dumps 1, 2, 3; the same bytes in every dump: a stable CRC "
           "error\n" +
           ProgramSummary(0, 0, 1, 0, 0) + StillUnverified(26, "1 unverified"),
       "",
       BuildDisk(stable)},
      {"dumps of different disks",
       {BuildDisk(program), BuildDisk(SignedDisk(kUserSignature, 2))},
       2,
       "",
       "d88merge: NEW: not written: the dumps hold different disks: dump 2's disk 0 differs from "
       "dump 1's in 1,344 of the 1,344 sectors clean in both\n",
       {}},
      {"headers that differ",
       {BuildDisk(program), BuildDisk(renamed), protectedDisk},
       0,
       "disk 0: dump 2: name differs; the new image has dump 1's\n"
       "disk 0: dump 3: write protection and media type differ; the new image has dump 1's\n" +
           ProgramSummary(0, 0, 0, 0, 0),
       "",
       BuildDisk(program)},
      {"sectors of sizes that are no multiple of 8",
       {BuildDisk(odd), BuildDisk(odd)},
       0,
       "d88merge: 1 disk, 64 sectors: 64 clean in every dump, 0 mended, 0 from some dumps only, 0 "
       "unverified, 0 suspect, 0 chosen by --prefer\n",
       "",
       BuildDisk(odd)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    for (const std::string& name : FileNames(scratch.path())) {
      fs::remove(scratch / name);
    }
    const ProcessResult result = Merge(test.dumps);
    EXPECT_EQ(result.status, test.status);
    EXPECT_EQ(result.out, Text(test.out));
    EXPECT_EQ(result.err, Text(Replaced(test.err, "NEW", newPath.string())));
    if (test.expected.empty()) {
      ExpectNoNew(test.dumps.size());
    } else {
      EXPECT_TRUE(SameBytes(test.expected, ReadBytes(newPath)));
    }
  }
}

// A string as JSON writes it: the test's paths hold no control byte.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
    }
    out += ch;
  }
  return out + "\"";
}

// --report: one entry for each sector of NEW, in NEW's order, with each
// dump's status and where the copies disagree, and the summary; standard
// output as without it. The report is only ever a new file.
TEST_F(MergeTest, TheReportTellsEverySector) {
  TestDisk one = program, two = program, three = program;
  Wear(two, 9, 3, 0xB0);
  FlipBits(one, 26, 8, 0, 0, 2);
  FlipBits(two, 26, 8, 1, 1, 2);
  FlipBits(three, 26, 8, 2, 5, 1);
  three.tracks[80].erase(three.tracks[80].begin() + 1);
  const fs::path reportPath = scratch / "report.json";
  const std::string out = "disk 0 track 9 sector C4 H1 R3 N1: mended: clean in dumps 1, 3, worn in "
                          "dump 2\n"
                          "disk 0 track 26 sector C13 H0 R8 N1: unverified: worn in dumps 1, 2, "
                          "3; the copies disagree on 4 bytes\n"
                          "disk 0 track 80 sector C40 H0 R2 N1: from dumps 1, 2: not found in "
                          "dump 3\n" +
                          ProgramSummary(1, 1, 1, 0, 0) + StillUnverified(26, "1 unverified");
  ProcessResult result = Merge({one, two, three}, {"--report", reportPath.string()});
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, Text(out));
  EXPECT_EQ(result.err, "");

  std::string entries;
  for (int32_t t = 0; t < 84; ++t) {
    for (int32_t r = 1; r <= 16; ++r) {
      std::string outcome = "clean", statuses = "[0,0,0]", doubtful = "[]";
      if (t == 9 && r == 3) {
        outcome = "mended";
        statuses = "[0,176,0]";
      } else if (t == 26 && r == 8) {
        outcome = "unverified";
        statuses = "[176,176,176]";
        doubtful = "[0,1,2,5]";
      } else if (t == 80 && r == 2) {
        outcome = "partial";
        statuses = "[0,0,null]";
      }
      entries += (entries.empty() ? "" : ",\n") + std::string("{\"disk\":0,\"track\":") +
                 std::to_string(t) + ",\"c\":" + std::to_string(t / 2) +
                 ",\"h\":" + std::to_string(t % 2) + ",\"r\":" + std::to_string(r) +
                 ",\"n\":1,\"outcome\":\"" + outcome + "\",\"statuses\":" + statuses +
                 ",\"doubtfulBytes\":" + doubtful + "}";
    }
  }
  const std::string report =
      "{\"sectors\": [\n" + entries +
      "\n],\n\"summary\": {\"new\":" + JsonString(newPath.string()) + ",\"dumps\":[" +
      JsonString(DumpPath(0).string()) + "," + JsonString(DumpPath(1).string()) + "," +
      JsonString(DumpPath(2).string()) +
      "],\"disks\":1,\"sectors\":1344,\"clean\":1341,\"mended\":1,\"partial\":1,"
      "\"unverified\":1,\"suspect\":0,\"preferred\":0,\"status\":3,"
      "\"dumpAgain\":[{\"disk\":0,\"tracks\":[26]}]}}\n";
  EXPECT_TRUE(SameBytes(ToBytes(report), ReadBytes(reportPath)));
  // And a JSON reader of its own takes it, where one is installed.
#ifndef _WIN32
  if (std::system("python3 -c pass > /dev/null 2>&1") == 0) {
    const std::string check = "python3 -c \"import json, sys; d = json.load(open(sys.argv[1])); "
                              "sys.exit(0 if len(d['sectors']) == 1344 and "
                              "d['summary']['status'] == 3 else 1)\" '" +
                              reportPath.string() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
#endif

  // Without --report, the same lines; a report of an existing name is
  // refused before anything is merged.
  fs::remove(newPath);
  result = Merge({one, two, three});
  EXPECT_EQ(result.out, Text(out));
  fs::remove(newPath);
  result = Merge({one, two, three}, {"--report", reportPath.string()});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            Text("d88merge: " + reportPath.string() +
                 ": exists already; d88merge writes only a new file, never over one\n"));
  EXPECT_TRUE(SameBytes(ToBytes(report), ReadBytes(reportPath)));
  EXPECT_FALSE(fs::exists(newPath));

  // A report in a folder that isn't there is refused before the work.
  fs::remove(reportPath);
  const std::string nowhere = (scratch / "nowhere" / "report.json").string();
  result = Merge({one, two, three}, {"--report", nowhere});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            Text("d88merge: " + nowhere + ": not written: " + std::strerror(ENOENT) + "\n"));
  ExpectNoNew(3);
}

// What d88merge refuses before it writes anything: NEW is never written
// over a file, whatever the file is; the dumps must be D88 images of as
// many disks each, two at least; --prefer names one of them.
TEST_F(MergeTest, RefusalsWriteNothing) {
  const Bytes image = BuildDisk(program);
  const Bytes twoDisks = BuildImage({program, FormattedDisk(4, 2)});
  const std::string dump1 = DumpPath(0).string();
  const std::string usage =
      Text("Usage: d88merge -o NEW DUMP DUMP [DUMP...]\n");
  const std::string exists = "d88merge: " + newPath.string() +
                             ": exists already; d88merge writes only a new file, never over one\n";

  ProcessResult result = Merge({image});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, usage);
  result = RunProgram(D88MERGE_PATH, {dump1, dump1}, scratch.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, usage);
  ExpectNoNew(1);

  const struct {
    std::vector<std::string> extra;
    std::string err;
  } usageErrors[] = {
      {{"--prefer", "0"}, ""},
      {{"--prefer", "x"}, ""},
      {{"--prefer", "1", "--prefer", "2"}, ""},
      {{"--prefer", "3"}, "d88merge: --prefer 3: there are 2 dumps\n"},
      {{"--report", newPath.string()}, "d88merge: the report can't be the new image\n"},
      {{"--report"}, ""},
      {{"-x"}, ""},
  };
  for (const auto& test : usageErrors) {
    SCOPED_TRACE(test.extra.front() + (test.extra.size() > 1 ? " " + test.extra[1] : ""));
    result = Merge({image, image}, test.extra);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, Text(test.err) + usage);
    ExpectNoNew(2);
  }

  result = Merge({image, twoDisks});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, Text("d88merge: the dumps hold different numbers of disks (" + dump1 +
                             " 1, " + DumpPath(1).string() + " 2): nothing written\n"));
  ExpectNoNew(2);

  result = Merge({image, ToBytes("not an image at all\n")});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, Text("d88merge: " +
                             NotAnImage(DumpPath(1).string(), 20,
                                        "it is shorter than one disk header (688 bytes)",
                                        "nothing is written") +
                             "\n"));
  ExpectNoNew(2);

  const Bytes earlier = ToBytes("the user's own file\n");
  WriteBytes(newPath, earlier);
  result = Merge({image, image});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, Text(exists));
  EXPECT_TRUE(SameBytes(earlier, ReadBytes(newPath)));
  fs::remove(newPath);

#ifndef _WIN32
  // A hard link of a dump, and links to a dump and to nowhere.
  WriteBytes(dump1, image);
  fs::create_hard_link(dump1, newPath);
  result = Merge({image, image});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, exists);
  fs::remove(newPath);
  for (const fs::path& target : {fs::path(dump1), scratch / "nowhere.d88"}) {
    SCOPED_TRACE(target.string());
    fs::create_symlink(target, newPath);
    result = Merge({image, image});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, exists);
    EXPECT_TRUE(fs::is_symlink(newPath));
    fs::remove(newPath);
  }
#endif
}

#ifndef _WIN32

// A write that fails, a file-size limit, a failed sync and a signal while
// NEW is written: no NEW and no temporary file are left.
TEST_F(MergeTest, AFailedWriteOrASignalLeavesNothing) {
  const Bytes image = BuildDisk(program);
  const struct {
    const char* what;
    std::string launcher;
    int status;
    std::string err;
  } cases[] = {
      {"the disk's header, written last", FailNthCallWith("pwrite64", "ENOSPC", 1), 2,
       ": not written: " + std::string(std::strerror(ENOSPC)) + "\n"},
      {"the sync", FailNthCallWith("fsync", "EIO", 1), 2,
       ": not written: " + std::string(std::strerror(EIO)) + "\n"},
      {"a file-size limit", WithFileSizeLimit(200), 2,
       ": not written: " + std::string(std::strerror(EFBIG)) + "\n"},
      {"SIGTERM", SignalAtNthCall("write", 20, "SIGTERM"), 128 + SIGTERM, ""},
      {"SIGINT", SignalAtNthCall("write", 20, "SIGINT"), 128 + SIGINT, ""},
  };
  if (SignalAtNthCall("write", 1, "SIGINT").empty()) {
    GTEST_SKIP() << "strace can't trace here";
  }
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    const ProcessResult result = Merge({image, image}, {}, test.launcher);
    EXPECT_EQ(result.status, test.status);
    EXPECT_EQ(result.err, test.err.empty() ? "" : "d88merge: " + newPath.string() + test.err);
    ExpectNoNew(2);
  }
}

// A read of a dump that fails, at any step from the indexing of its disks
// on, is a fault of the drive it lies on: nothing is written, status 2.
TEST_F(MergeTest, AFailedReadOfADumpWritesNothing) {
  TestDisk worn = program;
  Wear(worn, 26, 8, 0xB0);
  const std::vector<Bytes> dumps = {BuildDisk(program), BuildDisk(worn)};
  for (size_t i = 0; i < dumps.size(); ++i) {
    WriteBytes(DumpPath(i), dumps[i]);
  }
  if (!CanTraceCalls()) {
    GTEST_SKIP() << "calls can't be traced here";
  }
  const int reads = FailEachInTurn(
      D88MERGE_PATH, MergeArgs(2, {}), scratch.path(), {"read", DumpPath(1), ""}, EIO,
      [&] { fs::remove(newPath); },
      [&](int when, const ProcessResult& result) {
        SCOPED_TRACE("read " + std::to_string(when));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, "d88merge: can't read " + DumpPath(1).string() + ": " +
                                  std::strerror(EIO) + "\n");
        ExpectNoNew(2);
      });
  EXPECT_GT(reads, 10);
}

// Standard output that can't be written after NEW was written whole
// leaves the status as the merge made it: NEW is there.
TEST_F(MergeTest, AFailedStandardOutputLeavesTheStatusOfWhatWasWritten) {
  TestDisk worn = program;
  Wear(worn, 26, 8, 0xB0);
  const struct {
    const char* what;
    std::vector<TestDisk> dumps;
    int status;
  } cases[] = {
      {"every sector clean", {program, worn}, 0},
      {"a sector unverified", {worn, worn}, 3},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    fs::remove(newPath);
    const ProcessResult result = Merge(test.dumps, {}, kOutputToFullDevice);
    EXPECT_EQ(result.status, test.status);
    EXPECT_EQ(result.err, "standard output: could not be written: " +
                              std::string(std::strerror(ENOSPC)) + "\n");
    EXPECT_TRUE(fs::exists(newPath));
  }
}

// The report goes with NEW: when it can't be written once NEW has its
// name (a full disk, say), NEW goes too.
TEST_F(MergeTest, AReportThatCanNotBeWrittenTakesNewWithIt) {
  const std::vector<Bytes> dumps = {BuildDisk(program), BuildDisk(program)};
  for (size_t i = 0; i < dumps.size(); ++i) {
    WriteBytes(DumpPath(i), dumps[i]);
  }
  const fs::path reportPath = scratch / "report.json";
  const fs::path log = scratch.path().string() + ".writes";
  const ProcessResult traced =
      RunProgram(D88MERGE_PATH, MergeArgs(2, {"--report", reportPath.string()}), scratch.path(),
                 "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -qq -o '" +
                     log.string() + "' -e trace=write");
  if (traced.status != 0) {
    GTEST_SKIP() << "strace can't trace here";
  }
  // The report's last write is the last one to a file, not a stream.
  std::ifstream lines(log);
  int writes = 0, last = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("write(");
    if (at == std::string::npos) {
      continue;
    }
    ++writes;
    if (std::atoi(line.c_str() + at + 6) > 2) {
      last = writes;
    }
  }
  fs::remove(log);
  fs::remove(newPath);
  fs::remove(reportPath);
  ASSERT_GT(last, 0);
  const ProcessResult result =
      Merge(dumps, {"--report", reportPath.string()}, FailNthCallWith("write", "ENOSPC", last));
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "d88merge: " + reportPath.string() + ": not written: " + std::strerror(ENOSPC) +
                "\nd88merge: " + newPath.string() + ": removed: it goes with its report\n");
  ExpectNoNew(2);
}

// Runs `program` in `folder` with its streams nowhere, and gives its exit
// status and the most memory it held, in KiB.
int RunForPeakMemory(const fs::path& program, const std::vector<std::string>& args,
                     const fs::path& folder, long& peakKiB) {
  const pid_t child = fork();
  if (child == 0) {
    const int nowhere = open("/dev/null", O_RDWR);
    dup2(nowhere, 0);
    dup2(nowhere, 1);
    dup2(nowhere, 2);
    if (chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    Exec(program, args);
  }
  int raw = 0;
  struct rusage usage = {};
  while (wait4(child, &raw, 0, &usage) < 0 && errno == EINTR) {
  }
  peakKiB = usage.ru_maxrss;
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The bounds of the output and of the work. A dump whose 64 disks have
// every track lead to one track would make NEW many times the dumps'
// size: it is refused after a look at a few headers, with nothing printed.
// Dumps of a track whose IDs differ from dump to dump would make a track of
// more sectors than its count can say: refused before any sector is
// decided, in memory of one track of each dump.
TEST_F(MergeTest, TheBoundsOfNewAndOfTheWorkAreKeptBeforeTheWork) {
  TestDisk shared = FormattedDisk(1, 1);
  for (int32_t t = 1; t < 164; ++t) {
    shared.trackOffsetFields[t] = 0x2B0 /* just after the disk header */;
  }
  const Bytes sharedDump = BuildImage(std::vector<TestDisk>(64, shared));
  ProcessResult result = Merge({sharedDump, sharedDump});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            Text("d88merge: " + newPath.string() +
                 ": not written: the dumps' tracks, walked, hold more than the dumps' " +
                 Grouped(2 * static_cast<int64_t>(sharedDump.size())) +
                 " bytes: a track table leads to the same sectors more than once\n"));
  ExpectNoNew(2);
  // It reads no more of a dump than a merge of the same disks, each track
  // once, would.
  const TracedCall reads = {"read", DumpPath(0), ""};
  const int sharedReads = RunTraced(D88MERGE_PATH, MergeArgs(2, {}), scratch.path(), reads).calls;
  const Bytes plainDump = BuildImage(std::vector<TestDisk>(64, FormattedDisk(1, 1)));
  result = Merge({plainDump, plainDump});
  EXPECT_EQ(result.status, 0);
  fs::remove(newPath);
  const int plainReads = RunTraced(D88MERGE_PATH, MergeArgs(2, {}), scratch.path(), reads).calls;
  fs::remove(newPath);
  if (CanTraceCalls()) {
    EXPECT_LE(sharedReads, plainReads);
  }

  constexpr int kDumps = 32;
  std::vector<Bytes> unique;
  for (int d = 0; d < kDumps; ++d) {
    TestDisk disk;
    disk.tracks.resize(1);
    for (int32_t i = 0; i < 65535; ++i) {
      TestSector sector;
      sector.c = static_cast<uint8_t>(i >> 8);
      sector.h = static_cast<uint8_t>(d);
      sector.r = static_cast<uint8_t>(i);
      disk.tracks[0].push_back(sector);
    }
    unique.push_back(BuildDisk(disk));
  }
  result = Merge(unique);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            Text("d88merge: " + newPath.string() + ": not written: disk 0 track 0 would hold " +
                 Grouped(kDumps * 65535) + " sectors, more than a track's count can say\n"));
  ExpectNoNew(kDumps);
  long peakKiB = 0;
  EXPECT_EQ(RunForPeakMemory(D88MERGE_PATH, MergeArgs(kDumps, {}), scratch.path(), peakKiB), 2);
  // One track of each dump, a few times over, and no more: its square
  // would be gigabytes.
  const int64_t dumpsKiB = kDumps * static_cast<int64_t>(unique[0].size()) / 1024;
  EXPECT_LE(peakKiB, 4 * dumpsKiB + 256 * 1024) << "dumps together: " << dumpsKiB << " KiB";
}

#endif

} // namespace

} // namespace d88
