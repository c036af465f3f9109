// Checks that can't be made refuse: where the system can't tell which file
// the image is, or which file an output's name is, no program writes over
// that name. The failures are injected with strace at the identity calls.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "known_disks.h"
#include "test_files.h"

namespace d88 {

namespace {

#ifndef _WIN32

// strace, when it can trace here, making the `when`th call that asks the
// system which file one of `names` is (relative to the run folder, where
// the program runs) or the open `image` is fail (none for 0). With `log`,
// it writes the calls it saw there.
std::string FailIdentityCall(const fs::path& image, const std::vector<std::string>& names, int when,
                             const fs::path& log = "/dev/null") {
  if (FailNthCallWith("newfstatat", "EIO", 1).empty()) {
    return "";
  }
  std::string launcher = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f "
                         "--quiet=all -o '" +
                         log.string() + "' -P '" + fs::canonical(image).string() + "'";
  for (const std::string& name : names) {
    launcher += " -P " + name;
  }
  launcher += " -e trace=newfstatat";
  if (when > 0) {
    launcher += " -e inject=newfstatat:error=EIO:when=" + std::to_string(when);
  }
  return launcher;
}

class FailClosedTest : public ::testing::Test {
protected:
  void SetUp() override { fs::create_directory(runFolder); }

  ScratchFolder scratch;
  fs::path runFolder = scratch / "run";
};

// The image named like an output, in the folder d88cut writes to: when the
// identity of the open image, or of an output's name at its move, can't be
// read, that output is not written; the image stays as it was, and every
// other file is written. Each call that asks the system which file a name
// or the image is fails in turn.
TEST_F(FailClosedTest, D88cutNeverGuessesThatANameIsNotTheImage) {
  const TestDisk disk = SignedDisk(kProgramSignature, 1);
  const Bytes image = BuildDisk(disk);
  const fs::path named = runFolder / "MA001";
  WriteBytes(named, image);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : ProgramDiskFiles(disk)) {
    names.push_back(name);
  }
  if (FailIdentityCall(named, names, 0).empty()) {
    GTEST_SKIP() << "strace can't trace here";
  }
  const fs::path log = scratch / "calls";
  RunProgram(D88CUT_PATH, {"MA001"}, runFolder, FailIdentityCall(named, names, 0, log));
  const Bytes seen = ReadBytes(log);
  const auto calls = static_cast<int>(std::count(seen.begin(), seen.end(), '\n'));
  ASSERT_GE(calls, 16) << "the open image, and each of the 15 names at its move";
  const std::string cantTell = ": not written: can't tell whether it is the image being read (";
  for (int when = 1; when <= calls; ++when) {
    SCOPED_TRACE(when);
    FreshFolder(runFolder);
    WriteBytes(named, image);
    const ProcessResult result =
        RunProgram(D88CUT_PATH, {"MA001"}, runFolder, FailIdentityCall(named, names, when));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, Text(kProgramOutput));
    // The file whose name could not be told is not written (MA001 when the
    // image could not be), nor MA001, which is the image: each says so.
    const size_t at = result.err.find(cantTell);
    ASSERT_NE(at, std::string::npos) << result.err;
    const size_t start =
        result.err.rfind('\n', at) == std::string::npos ? 0 : result.err.rfind('\n', at) + 1;
    const std::string line = result.err.substr(start, result.err.find('\n', at) + 1 - start);
    const std::string refused = line.substr(0, line.find(':'));
    std::string lines;
    for (const std::string& name : kProgramOrder) {
      lines += name == refused   ? line
               : name == "MA001" ? "MA001: not written: it is the image being read\n"
                                 : "";
    }
    EXPECT_EQ(result.err, Text(lines));
    Files expected = ProgramDiskFiles(disk);
    expected.erase(refused);
    expected["MA001"] = image;
    ExpectFolderHolds(runFolder, expected);
  }
}

// A name whose identity can't be read is no new name: the programs that
// write a new file refuse it, and leave it as it was.
TEST_F(FailClosedTest, ANewFileIsNeverWrittenOverANameThatCantBeTold) {
  const TestDisk disk = SignedDisk(kProgramSignature, 1);
  const fs::path image = scratch / "image.d88";
  WriteBytes(image, BuildDisk(disk));
  WriteFiles(runFolder, ProgramDiskFiles(disk));
  const fs::path newPath = scratch / "new.d88";
  const Bytes earlier = ToBytes("an earlier file\n");
  WriteBytes(newPath, earlier);
  const std::string refused = newPath.string() + ": " + std::strerror(EIO) + "; ";
  const struct {
    const char* program;
    const char* name;
  } cases[] = {{D88PUT_PATH, "d88put"}, {D88CONV_PATH, "d88conv"}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const ProcessResult result = RunProgram(test.program, {image.string(), newPath.string()},
                                            runFolder, FailIdentityCall(newPath, {}, 1));
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(std::string(test.name) + ": " + refused + test.name +
                              " writes only a new file, never over one\n"),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(SameBytes(earlier, ReadBytes(newPath)));
    EXPECT_EQ(FileNames(scratch.path()), (std::vector<std::string>{"image.d88", "new.d88", "run"}));
  }
}

#endif

} // namespace

} // namespace d88
