// The test kit's writers against an independent reader: mame-tools'
// floptool, which owes nothing to this project's code. It names each file
// the kit writes as the format the kit means, and reads from it the same
// disk as from the D88 the builder makes of that disk: both converted by
// floptool to one format it writes (HxC MFM, which keeps IDs, deleted marks
// and data errors; a 2D or XDF sector image) give the same bytes. And a 2D,
// XDF or HDM image floptool writes of a D88 decodes here to that D88.
//
// Not compared: FM tracks (floptool lays out an IMD's FM track with other
// gaps than the D88's) and unreadable IMD records (floptool keeps the ID of
// a sector whose data could not be read; the D88 leaves the sector out).
// The in-process tests cover both.
#include <algorithm>

#include <gtest/gtest.h>

#include "format_writers.h"
#include "formats.h"
#include "test_files.h"

namespace d88 {

namespace {

class FloptoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    floptool = FindFloptool();
    if (floptool.empty()) {
      GTEST_SKIP() << "floptool (mame-tools) is not on the search path; .ci/run installs it";
    }
  }

  ProcessResult Floptool(const std::vector<std::string>& args) {
    return RunProgram(floptool, args, scratch.path());
  }

  // The formats floptool names for `file`, each with its score: `identify`
  // shows a score's five bits as '+' or '.', the lowest first (the one an
  // extension that matches sets is the fourth), and "auto" takes the highest.
  std::vector<std::pair<int, std::string>> Identified(const std::string& file) {
    const ProcessResult result = Floptool({"identify", file});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::pair<int, std::string>> formats;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
      // "NAME : ..++. - fmt Description", the name and colon on the first line only.
      const size_t dash = line.find(" - ");
      if (dash == std::string::npos || dash < 5) {
        continue;
      }
      int score = 0;
      const std::string bits = line.substr(dash - 5, 5);
      for (size_t i = 0; i < bits.size(); ++i) {
        score |= bits[i] == '+' ? 1 << i : 0;
      }
      std::istringstream rest(line.substr(dash + 3));
      std::string format;
      rest >> format;
      formats.emplace_back(score, format);
    }
    return formats;
  }

  // The formats floptool rates best for `file`, as its "auto" would take.
  std::vector<std::string> BestFormats(const std::string& file) {
    const auto formats = Identified(file);
    int top = 0;
    for (const auto& [score, format] : formats) {
      top = std::max(top, score);
    }
    std::vector<std::string> best;
    for (const auto& [score, format] : formats) {
      if (score == top) {
        best.push_back(format);
      }
    }
    return best;
  }

  // What floptool makes of `file`, read as `from`, written as `to`.
  Bytes Converted(const std::string& from, const std::string& to, const std::string& file) {
    const std::string out = file + "." + to;
    const ProcessResult result = Floptool({"flopconvert", from, to, file, out});
    EXPECT_EQ(result.status, 0) << "floptool flopconvert " << from << " " << to << " " << file
                                << ": " << result.err << result.out;
    return result.status == 0 ? ReadBytes(scratch / out) : Bytes();
  }

  fs::path floptool;
  ScratchFolder scratch;
};

struct KitFile {
  const char* what;
  std::string name;
  Bytes bytes;
  const char* floptoolFormat; // as floptool names it
  TestDisk disk;              // the disk the file holds
  const char* compareAs;      // a format floptool writes
};

std::vector<KitFile> KitFiles() {
  const TestDisk twoD = SectorImageDisk({40, 2, 16, 256}, 0x00, 1);
  const TestDisk twoHD = SectorImageDisk({77, 2, 8, 1024}, 0x20, 2);
  const TestDisk worn = WornFormattedDisk(3);
  ImdOptions maps;
  maps.maps = true;
  const Bytes d88 = BuildDisk(twoD);
  return {
      {"IMD of a 2D disk", "plain.imd", WriteImd(twoD), "imd", twoD, "mfm"},
      {"IMD of a worn disk", "worn.imd", WriteImd(worn), "imd", worn, "mfm"},
      {"IMD with maps on every track", "maps.imd", WriteImd(worn, maps), "imd", worn, "mfm"},
      {"DIM of a 2HD disk", "disk.dim", WriteDim(twoHD, 0x00), "dim", twoHD, "xdf"},
      {"FDI of a 2HD disk", "disk.fdi", WriteFdi(twoHD, {77, 2, 8, 1024}, 0x90), "pc98_fdi", twoHD,
       "xdf"},
      {"HDM", "disk.hdm", WriteSectorImage(twoHD), "xdf", twoHD, "xdf"},
      {"XDF", "disk.xdf", WriteSectorImage(twoHD), "xdf", twoHD, "xdf"},
      {"2D", "disk.2d", WriteSectorImage(twoD), "2d", twoD, "2d"},
      {"D88 of a 672-byte header", "short.d88", WithShortHeader(d88), "d88", twoD, "2d"},
      {"D88 of size-valued entries", "entries.d88", WithSizeEntries(d88), "d88", twoD, "2d"},
  };
}

TEST_F(FloptoolTest, ReadsEachKitFileAsItsFormatAndAsTheD88OfItsDisk) {
  for (const KitFile& file : KitFiles()) {
    SCOPED_TRACE(file.what);
    WriteBytes(scratch / file.name, file.bytes);
    const std::string d88Name = file.name + ".d88";
    WriteBytes(scratch / d88Name, BuildDisk(file.disk));
    const std::vector<std::string> best = BestFormats(file.name);
    EXPECT_NE(std::find(best.begin(), best.end(), file.floptoolFormat), best.end())
        << "floptool rates best: " << ::testing::PrintToString(best);
    const Bytes fromFile = Converted(file.floptoolFormat, file.compareAs, file.name);
    const Bytes fromD88 = Converted("d88", file.compareAs, d88Name);
    EXPECT_FALSE(fromD88.empty());
    EXPECT_TRUE(SameBytes(fromD88, fromFile));
  }
}

// PC sector images, which floptool rates as PC images among others of the
// same size (their size is all there is to tell them by): read as PC images,
// by their size's geometry as here, and written back, each is the same file.
TEST_F(FloptoolTest, ReadsThePcSizesByTheirGeometry) {
  const ImageGeometry geometries[] = {
      {40, 2, 9, 512}, {80, 2, 9, 512}, {80, 2, 15, 512}, {80, 2, 18, 512}};
  for (const ImageGeometry& geometry : geometries) {
    SCOPED_TRACE(std::to_string(geometry.cylinders) + " cylinders of " +
                 std::to_string(geometry.sectors) + " sectors");
    const Bytes image = WriteSectorImage(SectorImageDisk(geometry, 0, 4));
    const std::string name = "disk" + std::to_string(geometry.sectors) + ".img";
    WriteBytes(scratch / name, image);
    const std::vector<std::string> best = BestFormats(name);
    EXPECT_NE(std::find(best.begin(), best.end(), "pc"), best.end())
        << "floptool rates best: " << ::testing::PrintToString(best);
    EXPECT_TRUE(SameBytes(image, Converted("pc", "pc", name)));
  }
}

// floptool reads any DIM as 77 cylinders (a 2HD disk's), which is as far as
// it confirms the other media types: a 2HC DIM's first 77 cylinders are its
// 15 sectors of 512 bytes a track, as the decoder reads them.
TEST_F(FloptoolTest, ReadsA2HCDimAsFifteenSectorsOf512Bytes) {
  const ImageGeometry geometry{80, 2, 15, 512};
  const TestDisk disk = SectorImageDisk(geometry, 0x20, 8);
  WriteBytes(scratch / "disk.dim", WriteDim(disk, 0x02));
  const Bytes read = Converted("dim", "pc", "disk.dim");
  const Bytes image = WriteSectorImage(disk);
  const size_t cylinders77 = size_t{77} * 2 * 15 * 512;
  ASSERT_EQ(read.size(), image.size());
  EXPECT_TRUE(SameBytes(Bytes(image.begin(), image.begin() + cylinders77),
                        Bytes(read.begin(), read.begin() + cylinders77)));
}

TEST_F(FloptoolTest, ImagesFloptoolWritesDecodeToTheD88TheyCameFrom) {
  struct Case {
    const char* what;
    TestDisk disk;
    const char* format; // floptool's, which it writes
  };
  const Case cases[] = {
      {"2D", SectorImageDisk({40, 2, 16, 256}, 0x00, 5), "2d"},
      {"XDF", SectorImageDisk({77, 2, 8, 1024}, 0x20, 6), "xdf"},
      {"HDM", SectorImageDisk({77, 2, 8, 1024}, 0x20, 7), "pc98"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes d88 = BuildDisk(c.disk);
    WriteBytes(scratch / "source.d88", d88);
    const Bytes written = Converted("d88", c.format, "source.d88");
    d88::DecodedImage image;
    std::string why;
    ASSERT_TRUE(d88::DecodeImage(d88::FileFormat::Flat, written.data(), written.size(), nullptr,
                                 image, why))
        << why;
    EXPECT_TRUE(SameBytes(d88, image.d88));
  }
}

} // namespace

} // namespace d88
