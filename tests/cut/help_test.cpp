// Every program tells its use and the project's version on standard output
// with status 0; d88cut only where no file has the name it is given, since
// its one argument is an image's path.
#include <gtest/gtest.h>

#include "known_disks.h"
#include "test_files.h"

namespace d88 {

namespace {

// Each program, and the first line of its usage.
const struct {
  const char* program;
  const char* name;
  std::string usage;
} kPrograms[] = {
    {D88CUT_PATH, "d88cut", "Usage: d88cut IMAGE.d88\n"},
    {D88PUT_PATH, "d88put", "Usage: d88put IMAGE.d88 NEW.d88\n"},
    {D88INFO_PATH, "d88info", "Usage: d88info [--json] [--disk N] IMAGE.d88\n"},
    {D88MERGE_PATH, "d88merge", "Usage: d88merge -o NEW DUMP DUMP [DUMP...]\n"},
    {D88CONV_PATH, "d88conv", "Usage: d88conv [--geometry C,S,SEC,BYTES] IMAGE NEW.d88\n"},
};

TEST(HelpTest, EveryProgramTellsItsUseAndVersion) {
  ScratchFolder scratch;
  for (const auto& test : kPrograms) {
    SCOPED_TRACE(test.name);
    ProcessResult result = RunProgram(test.program, {"--version"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Text(std::string(test.name) + " " + D88CUT_VERSION + "\n"));
    EXPECT_EQ(result.err, "");
    result = RunProgram(test.program, {"--help"}, scratch.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, Text(test.usage).size()), Text(test.usage));
    EXPECT_NE(result.out.find("Exit status: 0"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
  }
  EXPECT_TRUE(FileNames(scratch.path()).empty());
}

#ifndef _WIN32
// The usage names the program by its own name, whatever the zeroth
// argument it was started with: a control sequence there reaches no
// terminal, and a full path reaches no reader.
TEST(HelpTest, TheUsageNamesTheProgramNotItsZerothArgument) {
  ScratchFolder scratch;
  const std::string launcher =
      "bash -c 'exec -a \"$(printf \"p\\033]0;x\\007\")\" \"$0\" \"$@\"'";
  for (const auto& test : kPrograms) {
    SCOPED_TRACE(test.program);
    ProcessResult result = RunProgram(test.program, {}, scratch.path(), launcher);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, test.usage);
    result = RunProgram(test.program, {"--help"}, scratch.path(), launcher);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, test.usage.size()), test.usage);
    EXPECT_EQ(result.out.find('\033'), std::string::npos);
  }
}
#endif

// A file named --help is an image like any other.
TEST(HelpTest, AFileOfThatNameIsStillAnImage) {
  ScratchFolder scratch;
  const TestDisk disk = SignedDisk(kProgramSignature, 1);
  for (const char* name : {"--help", "-h", "--version"}) {
    SCOPED_TRACE(name);
    const fs::path folder = scratch / (std::string("run") + name);
    fs::create_directory(folder);
    WriteBytes(folder / name, BuildDisk(disk));
    const ProcessResult result = RunProgram(D88CUT_PATH, {name}, folder);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Text(kProgramOutput));
    Files expected = ProgramDiskFiles(disk);
    expected[name] = BuildDisk(disk);
    ExpectFolderHolds(folder, expected);
  }
}

} // namespace

} // namespace d88
