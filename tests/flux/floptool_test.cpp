// The test encoder checked against an independent reader: mame-tools'
// floptool reads HFE and DiscFerret DFI flux, decodes the sectors itself
// and writes them as a plain PC image, which must hold the disk's sectors
// byte for byte, as floptool's own conversion of the disk's D88 image
// does. Skipped, with the reason, where floptool is not installed.
#include <functional>

#include <gtest/gtest.h>

#include "flux_fixtures.h"
#include "format_writers.h"
#include "test_files.h"

namespace d88 {
namespace {

// A PC disk: 80 cylinders of two sides, `sectors` of 512 bytes a track,
// at 250 kbit/s (720 KB) or 500 kbit/s (1.44 MB), 300 rpm.
TestDisk PcDisk(int32_t sectors, uint8_t media) {
  return FormattedFluxDisk(80, 2, sectors, 2, media, 15);
}
TestDisk Pc720() {
  return PcDisk(9, kMedia2DD);
}
TestDisk Pc144() {
  return PcDisk(18, kMedia2HD);
}
// A PC-98 2HD disk: 77 cylinders of two sides, 8 sectors of 1,024 bytes,
// 500 kbit/s.
TestDisk Pc98() {
  return FormattedFluxDisk(77, 2, 8, 3, kMedia2HD, 16);
}

struct FloptoolCase {
  const char* name;
  std::function<TestDisk()> disk;
  double rpm;
  const char* input;  // floptool's names of the formats
  const char* output; // a plain image of the disk's geometry
  std::function<Bytes(const TestDisk&, const CaptureOptions&)> write;
};

TEST(Floptool, ReadsTheEncodersFluxAsTheDisk) {
  const fs::path floptool = FindFloptool();
  if (floptool.empty()) {
    GTEST_SKIP() << "floptool (mame-tools) is not installed: the encoder's HFE and DFI are not "
                    "checked against an independent reader";
  }
  const auto hfe = [](const TestDisk& disk, const CaptureOptions& options) {
    return HfeCapture(disk, options, 1);
  };
  const auto d88 = [](const TestDisk& disk, const CaptureOptions&) { return BuildDisk(disk); };
  // floptool's DFI reader drops intervals under 2.4 µs: double density
  // only. Its D88 reader takes a 2HD disk to turn at 360 rpm; its HFE
  // reader takes every track to last 200 ms (300 rpm), and is slow on
  // shorter ones.
  const FloptoolCase cases[] = {
      {"720 KB as HFE", Pc720, 300, "hfe", "pc", hfe},
      {"720 KB as DFI", Pc720, 300, "dfi", "pc", DfiCapture},
      {"720 KB as D88", Pc720, 300, "d88", "pc", d88},
      {"1.44 MB as HFE", Pc144, 300, "hfe", "pc", hfe},
      {"PC-98 2HD as HFE", Pc98, 300, "hfe", "pc98", hfe},
      {"PC-98 2HD as D88", Pc98, 360, "d88", "pc98", d88},
  };
  ScratchFolder folder;
  for (const FloptoolCase& kase : cases) {
    SCOPED_TRACE(kase.name);
    const TestDisk disk = kase.disk();
    CaptureOptions options;
    options.rpm = kase.rpm;
    WriteBytes(folder / "disk.in", kase.write(disk, options));
    fs::remove(folder / "disk.img");
    const ProcessResult result = RunProgram(
        floptool, {"flopconvert", kase.input, kase.output, "disk.in", "disk.img"}, folder.path());
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(SameBytes(WriteSectorImage(disk), ReadBytes(folder / "disk.img")));
  }
}

} // namespace
} // namespace d88
