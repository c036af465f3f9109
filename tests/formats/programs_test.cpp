// Every program on every format: the same disk in each format the programs
// read gives d88cut's files and lines exactly as its D88 does, d88conv
// writes that D88, d88put writes its copy as a D88, and a file that is no
// image is told so by each program with its own status.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "format_writers.h"
#include "known_disks.h"
#include "test_files.h"

namespace d88 {

namespace {

// A program disk as a 2DD flat image holds it: 80 cylinders, 2 sides, 16
// sectors of 256 bytes, the signature at byte 1 of its first sector.
TestDisk ProgramDisk2DD() {
  return SignedDisk(kProgramSignature, 1, 160);
}

class ProgramsOnFormatsTest : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directory(runFolder); }

  ProcessResult Run(const char* program, const std::vector<std::string>& args) {
    return RunProgram(fs::path(program), args, runFolder);
  }

  ScratchFolder scratch;
  fs::path runFolder = scratch / "run";
};

// The same disk in each format: d88cut's output and files, d88conv's D88
// and d88info's first line.
TEST_F(ProgramsOnFormatsTest, EveryFormatCutsAsItsD88) {
  const TestDisk disk = ProgramDisk2DD();
  const Bytes d88 = BuildDisk(disk);
  const Files files = ProgramDiskFiles(disk);
  const ImageGeometry geometry = {80, 2, 16, 256};
  const struct {
    const char* name;
    Bytes bytes;
    std::string format; // as d88info's first line names it
    Bytes converted;    // what d88conv writes
  } cases[] = {
      {"disk.d88", d88, "D88", d88},
      {"disk.d77", d88, "D88", d88},
      {"short.d88", WithShortHeader(d88), "D88 with a 672-byte header", WithShortHeader(d88)},
      {"sizes.d88", WithSizeEntries(d88), "D88", WithSizeEntries(d88)},
      {"disk.2dd", WriteSectorImage(disk), "2DD sector image, no read status", d88},
      {"DISK.IMG", WriteSectorImage(disk), "2DD sector image, no read status", d88},
      {"disk.imd", WriteImd(disk), "IMD", d88},
      {"disk.fdi", WriteFdi(disk, geometry, 0x10), "FDI, no read status", d88},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const fs::path image = scratch / test.name;
    WriteBytes(image, test.bytes);
    FreshFolder(runFolder);

    const ProcessResult cut = Run(D88CUT_PATH, {image.string()});
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out, Text(kProgramOutput));
    EXPECT_EQ(cut.err, "");
    ExpectFolderHolds(runFolder, files);

    const ProcessResult info = Run(D88INFO_PATH, {image.string()});
    EXPECT_EQ(info.status, 0);
    EXPECT_EQ(info.out.substr(0, info.out.find('\n') + 1),
              Text(image.string() + ": " + std::to_string(test.bytes.size()) + " bytes, " +
                   test.format + ", 1 disk\n"));
    EXPECT_EQ(info.out.find("warning"), std::string::npos) << info.out;

    const fs::path converted = scratch / "converted.d88";
    fs::remove(converted);
    const ProcessResult conv = Run(D88CONV_PATH, {image.string(), converted.string()});
    EXPECT_EQ(conv.status, 0) << conv.err;
    EXPECT_TRUE(SameBytes(test.converted, ReadBytes(converted)));
    EXPECT_TRUE(SameBytes(test.bytes, ReadBytes(image))) << "the image changed";
  }
}

// IMD's records of a worn disk: a data error is a worn sector to d88cut,
// a deleted record keeps its mark and is no error, an unavailable one is
// missing.
TEST_F(ProgramsOnFormatsTest, ImdRecordsGiveTheStatusesTheyRecord) {
  TestDisk disk = ProgramDisk2DD();
  SectorAt(disk, 26, 8).status = 0xB0;  // in MA004
  SectorAt(disk, 27, 2).deleted = 0x10; // in MA005
  SectorAt(disk, 27, 2).status = 0x10;
  ImdOptions options;
  const fs::path image = scratch / "worn.imd";
  WriteBytes(image, WriteImd(disk, options));

  const ProcessResult cut = Run(D88CUT_PATH, {image.string()});
  EXPECT_EQ(cut.status, 0);
  EXPECT_EQ(cut.out, Text(kProgramOutput));
  EXPECT_EQ(cut.err, Text("MA004: sector C13 H0 R8 N1 (track 26) was dumped with a data CRC "
                          "error; its bytes may be wrong\n"));
  ExpectFolderHolds(runFolder, ProgramDiskFiles(disk));

  const ProcessResult info = Run(D88INFO_PATH, {image.string()});
  EXPECT_NE(info.out.find(Text("disk 0 track 27 sector C13 H1 R2 N1: deleted data\n")),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find(Text("disk 0 track 26 sector C13 H0 R8 N1: data CRC error\n")),
            std::string::npos)
      << info.out;

  // The sector the drive could not read at all is missing from its track:
  // MA005 comes out short, and says so.
  options.unreadable = {{27, 1, 2}};
  TestDisk gone = disk;
  gone.tracks[27].erase(gone.tracks[27].begin() + 1);
  WriteBytes(image, WriteImd(gone, options));
  FreshFolder(runFolder);
  const ProcessResult missing = Run(D88CUT_PATH, {image.string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("MA005: only 1280 of 1792 bytes could be read from the image"),
            std::string::npos)
      << missing.err;
}

// A file of no known size and no magic: each program says so in one line,
// with the status its contract gives; nothing is written.
TEST_F(ProgramsOnFormatsTest, AFileOfNoFormatIsToldSo) {
  const fs::path notes = scratch / "notes.txt";
  Bytes text;
  for (int i = 0; i < 100; ++i) {
    const Bytes line = ToBytes("Some notes, no disk image.\n");
    text.insert(text.end(), line.begin(), line.end());
  }
  WriteBytes(notes, text);
  const std::string what = notes.string() + ": " + std::to_string(text.size()) +
                           " bytes, not a disk image the programs read";
  const struct {
    const char* program;
    const char* name;
    std::vector<std::string> args;
    int status;
    bool onOutput; // d88info lists it; the others report it
  } cases[] = {
      {D88CUT_PATH, "d88cut", {notes.string()}, 0, false},
      {D88INFO_PATH, "d88info", {notes.string()}, 0, true},
      {D88PUT_PATH, "d88put", {notes.string(), (scratch / "new.d88").string()}, 1, false},
      {D88CONV_PATH, "d88conv", {notes.string(), (scratch / "new.d88").string()}, 1, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const ProcessResult result = Run(test.program, test.args);
    EXPECT_EQ(result.status, test.status);
    const std::string& line = test.onOutput ? result.out : result.err;
    EXPECT_EQ(
        line.find(test.onOutput ? what : fs::path(test.program).stem().string() + ": " + what), 0u)
        << line;
    EXPECT_NE(line.find("They read D88"), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "one line";
    EXPECT_EQ((test.onOutput ? result.err : result.out), "");
    EXPECT_FALSE(fs::exists(scratch / "new.d88"));
    EXPECT_TRUE(fs::is_empty(runFolder));
  }
}

// d88conv writes only a new file; a geometry it is given reads a flat
// image of any size; one that is no geometry is a usage error.
TEST_F(ProgramsOnFormatsTest, D88convWritesOnlyANewFile) {
  const TestDisk disk = SectorImageDisk({3, 1, 5, 512}, 0x00, 4);
  const fs::path image = scratch / "odd.img";
  WriteBytes(image, WriteSectorImage(disk));
  const fs::path converted = scratch / "odd.d88";
  const Bytes earlier = ToBytes("an earlier file\n");
  WriteBytes(converted, earlier);

  ProcessResult result =
      Run(D88CONV_PATH, {"--geometry", "3,1,5,512", image.string(), converted.string()});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, Text("d88conv: " + converted.string() +
                             ": exists already; d88conv writes only a new file, never over one\n"));
  EXPECT_TRUE(SameBytes(earlier, ReadBytes(converted)));

  fs::remove(converted);
  result = Run(D88CONV_PATH, {"--geometry", "3,1,5,512", image.string(), converted.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(SameBytes(BuildDisk(disk), ReadBytes(converted)));
  EXPECT_EQ(FileNames(scratch.path()), (std::vector<std::string>{"odd.d88", "odd.img", "run"}))
      << "no temporary file is left";

  for (const char* geometry : {"3,1,5", "3,1,5,500", "0,1,5,512", "3,3,5,512"}) {
    SCOPED_TRACE(geometry);
    result = Run(D88CONV_PATH, {"--geometry", geometry, image.string(), converted.string()});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.find("d88conv: --geometry "), 0u) << result.err;
  }
}

// d88put on a flat image writes its copy as a D88, with the edits.
TEST_F(ProgramsOnFormatsTest, D88putFromAFlatImageWritesAD88) {
  const TestDisk disk = ProgramDisk2DD();
  const fs::path image = scratch / "program.2dd";
  WriteBytes(image, WriteSectorImage(disk));
  ASSERT_EQ(Run(D88CUT_PATH, {image.string()}).status, 0);
  Files files = FilesIn(runFolder);
  for (uint8_t& byte : files["MA004"]) {
    byte = static_cast<uint8_t>(~byte);
  }
  WriteFiles(runFolder, files);

  const fs::path edited = scratch / "edited.d88";
  const ProcessResult put = Run(D88PUT_PATH, {image.string(), edited.string()});
  EXPECT_EQ(put.status, 0) << put.err;
  TestDisk expected = disk;
  const Bytes& ma004 = files["MA004"];
  for (int32_t i = 0; i < 7; ++i) {
    // MA004 is the run's sectors 21 to 27: track 26 R6 to R12.
    Bytes& data = SectorAt(expected, 26, 6 + i).data;
    std::copy(ma004.begin() + 256 * i, ma004.begin() + 256 * (i + 1), data.begin());
  }
  EXPECT_TRUE(SameBytes(BuildDisk(expected), ReadBytes(edited)));
}

} // namespace

} // namespace d88
