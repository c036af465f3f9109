// The decoders of other image formats, in process, on files the test kit
// writes: the same disk in each format decodes to exactly the D88 that the
// builder makes of it; ImageDisk's records give the statuses and marks of
// a D88; each format is detected, and only it; truncated and hostile files
// are refused with a reason and never read past their bytes.
#include <algorithm>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "format_writers.h"
#include "formats.h"
#include "test_files.h"

namespace d88 {

namespace {

using d88::DecodedImage;
using d88::FileFormat;
using d88::FlatGeometry;

// The file in a block of exactly its size, so that the address sanitizer
// sees any read past its end.
DecodedImage Decode(FileFormat format, const Bytes& file, std::string& why,
                    const FlatGeometry* geometry = nullptr, bool* decoded = nullptr) {
  // The block is at least one byte long, so an empty file still gives the decoder a block of its
  // own. The length passed on stays file.size(), which is 0 in that case, so the spare byte is not
  // part of what the decoder may read.
  const std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(file.size(), 1)]);
  std::copy(file.begin(), file.end(), exact.get());
  DecodedImage out;
  // Callers test why after the call, for example that it is empty after a success, so text left
  // from an earlier use must not survive into this one.
  why.clear();
  const bool ok = d88::DecodeImage(format, exact.get(), file.size(), geometry, out, why);
  // The result flag goes out through a pointer so that the decoded image can be the return value.
  // A caller that passes no pointer learns nothing of failure here and has to judge by why or by
  // the image.
  if (decoded != nullptr) {
    *decoded = ok;
  }
  return out;
}

// Gives DetectFormat what a caller with a large file would: the first kDetectionBytes at most, and
// the length of the whole file as a separate number. The head sits in a block of its own size, so
// a check that reads beyond it shows up under the address sanitizer even when the full file is
// longer.
FileFormat Detect(const Bytes& file, const char* name) {
  const size_t head = std::min(file.size(), d88::kDetectionBytes);
  const std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(head, 1)]);
  std::copy(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(head), exact.get());
  return d88::DetectFormat(exact.get(), head, static_cast<int64_t>(file.size()), name);
}

// Turns a format into text so that a failed EXPECT_STREQ prints two names rather than two enum
// values.
const char* FormatName(FileFormat format) {
  switch (format) {
  case FileFormat::D88:
    return "D88";
  case FileFormat::Imd:
    return "IMD";
  case FileFormat::Dim:
    return "DIM";
  case FileFormat::Fdi:
    return "FDI";
  case FileFormat::Flat:
    return "Flat";
  case FileFormat::Other:
    return "Other";
  }
  // Reached for a value outside the listed enumerators. The switch has no default, so a compiler
  // that warns about unhandled enumerators points here when FileFormat grows.
  return "?";
}

// The geometries of the sizes a flat image is known by, with their media.
struct Media {
  // In the order cylinders, sides, sectors per track, bytes per sector. Their product is the
  // length of the flat file: k2D gives 40 x 2 x 16 x 256 = 327,680 bytes.
  ImageGeometry geometry;
  // The media byte expected in the D88: 0x00 for 2D, 0x10 for 2DD and 0x20 for 2HD. It is an
  // expectation only for a flat file, which has no place to store it, so the decoder has to work
  // it out.
  uint8_t mediaType;
};
const Media k2D{{40, 2, 16, 256}, 0x00};
const Media k2DD{{80, 2, 16, 256}, 0x10};
const Media k2HD{{77, 2, 8, 1024}, 0x20};
const Media k360K{{40, 2, 9, 512}, 0x00};
const Media k720K{{80, 2, 9, 512}, 0x10};
const Media k1200K{{80, 2, 15, 512}, 0x20};
const Media k1440K{{80, 2, 18, 512}, 0x20};

// Builds the disk that serves both as the source of an input file and as the expected result, so
// the two sides of a comparison hold the same sector data.
TestDisk DiskOf(const Media& media, uint8_t tag = 7) {
  return SectorImageDisk(media.geometry, media.mediaType, tag);
}

// A 2D disk as a worn one's IMD holds it: FM tracks, a data error, deleted
// data with and without one, a sector of one value, IDs that are not the
// track's own, sectors the drive could not read (which the D88 leaves out),
// a track of nothing else, and a track never read.
TestDisk DamagedDisk() {
  // Tracks 0 and 1 are turned into FM ones: density 0x40, and size code n = 0 with 128 bytes of
  // data. The three fields have to change together, since n gives the sector's length as 128 << n.
  TestDisk disk = WornFormattedDisk(3);
  for (int32_t t : {0, 1}) {
    for (TestSector& sector : disk.tracks[static_cast<size_t>(t)]) {
      sector.density = 0x40;
      sector.n = 0;
      sector.data = SectorFill(3, t, sector.r, 128);
    }
  }
  TestTrack& unread = disk.tracks[10]; // R 4 and R 16 unreadable
  // The removed sectors are the ones DamagedDiskOptions names for track 10, so they appear in the
  // IMD as unreadable records while the expected D88 lacks them. Changing the numbers in one
  // function requires the same change in the other.
  unread.erase(std::remove_if(unread.begin(), unread.end(),
                              [](const TestSector& s) { return s.r == 4 || s.r == 16; }),
               unread.end());
  // Tracks 20 and 21 are equally empty in the expected D88 but reach that state differently. The
  // options give track 20 two unreadable records, so it has a track record in the file; they say
  // nothing of track 21.
  disk.tracks[20].clear(); // only unreadable records
  disk.tracks[21].clear(); // not in the file at all
  return disk;
}

ImdOptions DamagedDiskOptions() {
  ImdOptions options;
  // The first number of an entry is the track index and the last is the R. {10, 3, 4} therefore
  // puts R 4 of track 10 into the file as unreadable, the sector that DamagedDisk took out.
  options.unreadable = {{10, 3, 4}, {10, 14, 16}, {20, 0, 1}, {20, 0, 2}};
  return options;
}

// One input file with everything expected of it. The same case drives both detection and decoding,
// so name and format have to agree with what DetectFormat makes of the file.
struct DecodeCase {
  std::string what;
  std::string name; // the file's name
  Bytes file;
  TestDisk disk; // what it decodes to
  FileFormat format;
  std::string formatName;
  // Whether the decoded image claims to carry read errors. ImdCase sets it to true; the flat, DIM
  // and FDI cases expect false.
  bool keepsReadStatus;
};

DecodeCase FlatCase(const std::string& what, const char* name, const Media& media,
                    const char* formatName) {
  // The disk is held in a variable because it is used twice: written out as the input and kept as
  // the expected result.
  const TestDisk disk = DiskOf(media);
  return {what, name, WriteSectorImage(disk), disk, FileFormat::Flat, formatName, false};
}

// DIM's media types, each a whole disk of its geometry.
DecodeCase DimCase(const char* what, uint8_t type, const Media& media) {
  TestDisk disk = DiskOf(media);
  // The file is written before the R numbers below are changed, so the renumbering touches only
  // the expected disk. The decoder must therefore arrive at those numbers from the media type, not
  // from anything this writer was given.
  const Bytes file = WriteDim(disk, type);
  if (type == 0x01) {
    // 2HS: R 10..18 but on the first sector of cylinder 0.
    for (size_t t = 0; t < disk.tracks.size(); ++t) {
      for (size_t i = 0; i < disk.tracks[t].size(); ++i) {
        // Tracks 0 and 1 are both cylinder 0, so the first sector keeps its R on both heads. On
        // track 1 the second sector (i = 1) becomes R 11; on track 2 the first becomes R 10 and
        // the ninth R 18.
        if (!(t / 2 == 0 && i == 0)) {
          disk.tracks[t][i].r = static_cast<uint8_t>(10 + i);
        }
      }
    }
  }
  return {what, "disk.dim", file, disk, FileFormat::Dim, "DIM", false};
}

// The header length is a parameter because an FDI states its own: the cases use 4096 bytes and 32,
// and the decoder has to find the data by the header size field, not at a fixed offset.
DecodeCase FdiCase(const char* what, uint32_t fddType, const Media& media, uint32_t header) {
  const TestDisk disk = DiskOf(media);
  return {what,  "disk.fdi", WriteFdi(disk, media.geometry, fddType, header), disk, FileFormat::Fdi,
          "FDI", false};
}

DecodeCase ImdCase(const char* what, const TestDisk& disk, const ImdOptions& options,
                   const TestDisk& decoded) {
  // The disk written and the disk expected are separate arguments, so a case can state a result
  // that differs from its source. The final true says that IMD keeps read errors.
  return {what, "disk.imd", WriteImd(disk, options), decoded, FileFormat::Imd, "IMD", true};
}

// Collects the inputs that must decode. The names vary on purpose of the check: a flat image is
// known by its size with no extension or an unfamiliar one, and "folder.d88/disk.xdf" shows that a
// folder's extension does not count. DIM 2HS and 2HDE share one geometry, so only the type byte
// tells the decoder which R numbering applies.
std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases = {
      FlatCase("2D", "disk.2d", k2D, "2D sector image, no read status"),
      FlatCase("2D without an extension", "disk", k2D, "2D sector image, no read status"),
      FlatCase("2D named by another program", "disk.bin", k2D, "2D sector image, no read status"),
      FlatCase("2DD", "disk.2DD", k2DD, "2DD sector image, no read status"),
      FlatCase("2HD .2hd", "disk.2hd", k2HD, "2HD sector image, no read status"),
      FlatCase("2HD .hdm", "disk.hdm", k2HD, "2HD sector image, no read status"),
      FlatCase("2HD .xdf", "folder.d88/disk.xdf", k2HD, "2HD sector image, no read status"),
      FlatCase("360 KB", "disk.img", k360K, "2D sector image, no read status"),
      FlatCase("720 KB", "disk.dsk", k720K, "2DD sector image, no read status"),
      FlatCase("1.2 MB", "disk.ima", k1200K, "2HD sector image, no read status"),
      FlatCase("1.44 MB", "DISK.IMG", k1440K, "2HD sector image, no read status"),
      DimCase("DIM 2HD", 0x00, k2HD),
      DimCase("DIM 2HS", 0x01, {{80, 2, 9, 1024}, 0x20}),
      DimCase("DIM 2HC", 0x02, k1200K),
      DimCase("DIM 2HDE", 0x03, {{80, 2, 9, 1024}, 0x20}),
      DimCase("DIM 2HQ", 0x09, k1440K),
      DimCase("DIM 2DD8", 0x11, {{80, 2, 8, 512}, 0x10}),
      DimCase("DIM 2DD9", 0x19, k720K),
      FdiCase("FDI 1.2 MB 2HD", 0x90, k2HD, 4096),
      FdiCase("FDI 1.44 MB 2HD", 0x30, k1440K, 4096),
      FdiCase("FDI 640 KB 2DD", 0x70, {{80, 2, 8, 512}, 0x10}, 4096),
      FdiCase("FDI 320 KB 2D", 0x50, k2D, 4096),
      FdiCase("FDI of an unknown type, its media by its geometry", 0x00, k720K, 4096),
      FdiCase("FDI with only its fields for a header", 0x90, k2HD, 32),
  };

  // A DIM whose flags leave out unformatted tracks, the last among them.
  TestDisk sparse = DiskOf(k2HD);
  // Indexes count from 0, so 153 is the last of the 77 x 2 = 154 tracks. A DIM holds data for
  // flagged tracks alone, so the data of track 7 directly follows that of track 4, and a decoder
  // that stepped by track index would read the wrong sectors.
  for (size_t t : {size_t{5}, size_t{6}, size_t{100}, size_t{153}}) {
    sparse.tracks[t].clear();
  }
  cases.push_back({"DIM with tracks left out", "disk.dim", WriteDim(sparse, 0x00), sparse,
                   FileFormat::Dim, "DIM", false});

  // A single-sided FDI: the tracks of side 1 are absent.
  const Media singleSided{{40, 1, 16, 256}, 0x00};
  cases.push_back(FdiCase("FDI of one side", 0x50, singleSided, 4096));

  const TestDisk plain = FormattedDisk(80, 5);
  cases.push_back(ImdCase("IMD of a 2D disk", plain, {}, plain));
  ImdOptions maps;
  maps.maps = true;
  cases.push_back(ImdCase("IMD with maps on every track", plain, maps, plain));
  TestDisk twoDD = FormattedDisk(160, 6);
  // The expected media byte for 160 tracks is set by hand. The decoder must reach 0x10 from the
  // IMD's tracks, where the 80-track disk above stays as FormattedDisk made it.
  twoDD.mediaType = 0x10;
  cases.push_back(ImdCase("IMD of a 2DD disk", twoDD, {}, twoDD));
  ImdOptions fast;
  // At 500 kbps the result must be a 2HD disk, media byte 0x20 from k2HD. At 300 kbps, further
  // down, the expected disk is the unchanged 2D one, so that rate must leave no trace in the D88.
  fast.rate = 500;
  TestDisk twoHD = DiskOf(k2HD);
  cases.push_back(ImdCase("IMD of a 2HD disk at 500 kbps", twoHD, fast, twoHD));
  ImdOptions slow;
  slow.rate = 300;
  cases.push_back(ImdCase("IMD of a 2D disk read at 300 kbps", plain, slow, plain));

  const TestDisk damaged = DamagedDisk();
  cases.push_back(ImdCase("IMD of a worn disk", damaged, DamagedDiskOptions(), damaged));
  ImdOptions uncompressed = DamagedDiskOptions();
  // With compression off, a sector of one repeated value is written out in full. The expected disk
  // is the same as in the case before, so both record forms must lead to identical D88 bytes.
  uncompressed.compress = false;
  cases.push_back(
      ImdCase("IMD of a worn disk, nothing compressed", damaged, uncompressed, damaged));
  return cases;
}

TEST(FormatsTest, EveryFormatDecodesToTheD88OfItsDisk) {
  for (const DecodeCase& c : DecodeCases()) {
    SCOPED_TRACE(c.what);
    // A wrong detection is recorded without stopping, and the decoding below uses the case's own
    // format, not the detected one. The two checks thus fail independently.
    EXPECT_STREQ(FormatName(Detect(c.file, c.name.c_str())), FormatName(c.format));
    std::string why;
    bool decoded = false;
    const DecodedImage image = Decode(c.format, c.file, why, nullptr, &decoded);
    // ASSERT_TRUE leaves the whole test, so the first case that fails to decode ends the loop and
    // the later cases are not run.
    ASSERT_TRUE(decoded) << why;
    // Compares the complete D88, header and track table included, so a wrong media byte, offset or
    // sector header fails just as wrong data does.
    EXPECT_TRUE(SameBytes(BuildDisk(c.disk), image.d88));
    EXPECT_EQ(image.format, c.formatName);
    EXPECT_EQ(image.keepsReadStatus, c.keepsReadStatus);
  }
}

// A geometry passed in takes the place of the one looked up by size. 80 x 2 x 8 x 512 is 655,360
// bytes, the same as k2DD's 80 x 2 x 16 x 256, so the third case passes only if the caller's
// geometry wins. The first, 89,600 bytes, is not a size that GeometryOfSize is tested to know.
TEST(FormatsTest, AFlatImageDecodesByTheGeometryGiven) {
  struct Case {
    const char* what;
    Media media;
    const char* formatName;
  };
  const Case cases[] = {
      {"35 cylinders of 10 sectors of 256 bytes, one side",
       {{35, 1, 10, 256}, 0x00},
       "2D sector image, no read status"},
      {"the most a D88 disk holds of IDs",
       {{82, 2, 255, 128}, 0x20},
       "2HD sector image, no read status"},
      {"a known size read by another geometry",
       {{80, 2, 8, 512}, 0x10},
       "2DD sector image, no read status"},
      {"sectors of 32,768 bytes", {{1, 1, 1, 32768}, 0x20}, "2HD sector image, no read status"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TestDisk disk = DiskOf(c.media);
    // Copies the four numbers alone. The media type is left behind, so the media byte and the
    // format name in the result come from the decoder's own reading of the geometry.
    const FlatGeometry geometry{c.media.geometry.cylinders, c.media.geometry.sides,
                                c.media.geometry.sectors, c.media.geometry.bytes};
    std::string why;
    bool decoded = false;
    const DecodedImage image =
        Decode(FileFormat::Flat, WriteSectorImage(disk), why, &geometry, &decoded);
    ASSERT_TRUE(decoded) << why;
    EXPECT_TRUE(SameBytes(BuildDisk(disk), image.d88));
    EXPECT_EQ(image.format, c.formatName);
  }
}

// Each data record type on one track of 128-byte sectors, written byte by
// byte here rather than by the kit's writer.
TEST(FormatsTest, ImdRecordsGiveTheStatusesAndMarksOfAD88) {
  // For types 1 to 8, type - 1 works as three bits: 1 for compressed, 2 for deleted, 4 for a data
  // error. Type 6 gives 5 = 4 + 1, an error in a compressed sector. Type 0 stands for a sector
  // with no data.
  struct Record {
    uint8_t type;
    bool present, deleted, compressed;
    // A data error outranks the deleted mark here: types 3 and 4 have status 0x10, while 7 and 8
    // have 0xB0 although they are deleted too.
    uint8_t status;
  };
  const Record records[] = {
      {0, false, false, false, 0x00}, {1, true, false, false, 0x00}, {2, true, false, true, 0x00},
      {3, true, true, false, 0x10},   {4, true, true, true, 0x10},   {5, true, false, false, 0xB0},
      {6, true, false, true, 0xB0},   {7, true, true, false, 0xB0},  {8, true, true, true, 0xB0},
  };
  // The 0x1A byte ends the comment, and the first track record starts on the very next byte.
  Bytes file = ToBytes("IMD 1.18: 24/12/2026\r\nrecords\x1A");
  const uint8_t track[] = {5, 2, 1, 9, 0}; // MFM 250 kbps, cylinder 2, head 1
  file.insert(file.end(), std::begin(track), std::end(track));
  for (uint8_t r = 1; r <= 9; ++r) {
    // The R numbers run from 0x41 to 0x49 rather than from 1, so a decoder that counted positions
    // instead of reading the numbering map would fail.
    file.push_back(static_cast<uint8_t>(r + 0x40));
  }
  TestDisk expected;
  // Cylinder 2, head 1 is track index 2 x 2 + 1 = 5, so six entries are needed. The first five
  // stay empty and must be absent in the D88.
  expected.tracks.resize(6);
  for (size_t i = 0; i < 9; ++i) {
    const Record& record = records[i];
    file.push_back(record.type);
    // A compressed record stores one byte that stands for the whole sector: for i = 2 the file
    // gets the single byte 0x62 and the expected data is 128 bytes of 0x62.
    const Bytes data =
        record.compressed ? Bytes(128, static_cast<uint8_t>(0x60 + i)) : SectorFill(9, 5, 1, 128);
    if (record.type == 0) {
      // no data follows
    } else if (record.compressed) {
      file.push_back(data.front());
    } else {
      file.insert(file.end(), data.begin(), data.end());
    }
    if (!record.present) {
      // A type 0 record keeps its place in the numbering map but adds no sector, so the expected
      // track has eight sectors, beginning with R 0x42.
      continue;
    }
    TestSector sector;
    sector.c = 2;
    sector.h = 1;
    sector.r = static_cast<uint8_t>(i + 1 + 0x40);
    sector.n = 0;
    sector.data = data;
    // The D88 keeps the deleted mark and the status in separate fields, which is why a type 7
    // sector expects 0x10 here and 0xB0 in the next one.
    sector.deleted = record.deleted ? 0x10 : 0x00;
    sector.status = record.status;
    expected.tracks[5].push_back(sector);
  }
  std::string why;
  bool decoded = false;
  const DecodedImage image = Decode(FileFormat::Imd, file, why, nullptr, &decoded);
  ASSERT_TRUE(decoded) << why;
  EXPECT_TRUE(SameBytes(BuildDisk(expected), image.d88));
}

// ---- Detection ----

Bytes Patched(Bytes bytes, size_t at, std::initializer_list<uint8_t> values) {
  // Overwrites in place without growing the vector, so at plus the number of values must stay
  // within it. The bytes come in by value, which leaves the caller's copy free for the next case.
  std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// The bytes with 32-bit little-endian fields written at their offsets.
Bytes WithFields(Bytes bytes, std::initializer_list<std::pair<size_t, uint32_t>> fields) {
  for (const auto& [at, value] : fields) {
    PutLe32(bytes, at, value);
  }
  return bytes;
}

// The file is given with the name it is detected under, because the name can change the answer. A
// null name is allowed and means that none is known.
struct DetectCase {
  const char* what;
  Bytes file;
  const char* name;
  FileFormat format;
};

// D88 cases patch the size field at 0x1C and the track table at 0x20, four bytes per track. A
// sector header takes 16 bytes, so a track entry at smallSize - 16 is accepted and one at
// smallSize - 15 is not. The short header is 672 bytes and the usual one 688, so a first track at
// 0x2A8 = 680 fits neither.
std::vector<DetectCase> DetectCases() {
  const Bytes d88 = BuildDisk(FormattedDisk(80, 1));
  const Bytes shortHeader = WithShortHeader(d88);
  // A small disk of few tracks, for the edges of the track table.
  TestDisk few = FormattedDisk(2, 2);
  const Bytes small = BuildDisk(few);
  const uint32_t smallSize = static_cast<uint32_t>(small.size());
  Bytes padded = small;
  // Grows the D88 to exactly the length of a flat 2D image while its size field keeps the old
  // value. It must still be detected as a D88, so a valid header has to win over a known size and
  // over the name .2d.
  padded.resize(327680, 0xE5);

  const Bytes imd = WriteImd(FormattedDisk(4, 3));
  const TestDisk twoHD = DiskOf(k2HD);
  TestDisk fewTracks = DiskOf(k2HD);
  // Three tracks keep the file small while its flags and length still agree, which the cases of
  // one byte more or less then upset.
  fewTracks.tracks.resize(3);
  const Bytes dim = WriteDim(fewTracks, 0x00);
  // Its data is 2 x 2 x 4 x 128 = 2,048 bytes. In the case of four fields of 0x10000 the product
  // is 2^64, which wraps to 0 in 64 bits and would equal the data size field of 0; the fields must
  // be ranged or the overflow noticed before the comparison.
  const Bytes fdi = WriteFdi(DiskOf({{2, 2, 4, 128}, 0x00}), {2, 2, 4, 128}, 0x50);
  const Bytes flat2D = WriteSectorImage(DiskOf(k2D));
  // The right size for a flat 2D image but no header of any kind, so the name decides: .2d gives
  // Flat, whereas .d88 and its relatives give Other, since a broken D88 must not be taken for raw
  // sectors.
  const Bytes zeros2D(327680, 0);

  return {
      {"a D88 disk", d88, "disk.d88", FileFormat::D88},
      {"a D88 disk of any name", d88, "disk.2d", FileFormat::D88},
      {"a D88 disk of a flat image's size", padded, "disk.2d", FileFormat::D88},
      {"a 672-byte header", shortHeader, "disk.d88", FileFormat::D88},
      {"absent tracks' entries holding the size", WithSizeEntries(d88), "disk.d88",
       FileFormat::D88},
      {"a 672-byte header with size entries", WithSizeEntries(shortHeader), "disk.d88",
       FileFormat::D88},
      {"two disks back to back", BuildImage({FormattedDisk(4, 1), FormattedDisk(4, 2)}), "disk.d88",
       FileFormat::D88},
      {"a size field one byte short of the header", WithFields(small, {{0x1C, 687}}), "disk.d88",
       FileFormat::Other},
      {"a size field past the file", WithFields(small, {{0x1C, smallSize + 1}}), "disk.d88",
       FileFormat::Other},
      {"a size field short of the file", WithFields(small, {{0x1C, smallSize - 1}}), "disk.d88",
       FileFormat::D88},
      {"an entry inside the track table", WithFields(small, {{0x20 + 4 * 5, 0x100}}), "disk.d88",
       FileFormat::Other},
      {"an entry past the size", WithFields(small, {{0x20 + 4 * 5, smallSize + 16}}), "disk.d88",
       FileFormat::Other},
      {"an entry with no room for a sector header",
       WithFields(small, {{0x20 + 4 * 5, smallSize - 15}}), "disk.d88", FileFormat::Other},
      {"an entry with just room for a sector header",
       WithFields(small, {{0x20 + 4 * 5, smallSize - 16}}), "disk.d88", FileFormat::D88},
      {"a first track between the two header sizes", WithFields(small, {{0x20, 0x2A8}}), "disk.d88",
       FileFormat::Other},
      {"a 672-byte header whose size is less", WithFields(WithShortHeader(small), {{0x1C, 0x29F}}),
       "disk.d88", FileFormat::Other},
      {"a 672-byte header's track 0 with no room",
       WithFields(WithShortHeader(small), {{0x20 + 4 * 1, smallSize - 16 - 15}}), "disk.d88",
       FileFormat::Other},
      {"a header cut short", Bytes(small.begin(), small.begin() + 687), "disk.d88",
       FileFormat::Other},
      {"ImageDisk", imd, "disk.imd", FileFormat::Imd},
      {"ImageDisk of any name", imd, "disk.d88", FileFormat::Imd},
      {"three bytes of ImageDisk", ToBytes("IMD"), "disk.imd", FileFormat::Other},
      {"DIM", dim, "disk.dim", FileFormat::Dim},
      {"DIM without its signature", Patched(dim, 0xAB, {'X'}), "disk.dim", FileFormat::Dim},
      {"DIM of a byte more", Concat({dim, Bytes(1, 0)}), "disk.dim", FileFormat::Other},
      {"DIM of a byte less", Bytes(dim.begin(), dim.end() - 1), "disk.dim", FileFormat::Other},
      {"DIM with a track flag of 2", Patched(dim, 0x10, {2}), "disk.dim", FileFormat::Other},
      {"DIM of an unknown media type", Patched(dim, 0x00, {0x05}), "disk.dim", FileFormat::Other},
      {"a whole DIM of 2HD", WriteDim(twoHD, 0x00), "disk.dim", FileFormat::Dim},
      {"FDI", fdi, "disk.fdi", FileFormat::Fdi},
      {"FDI of a byte more", Concat({fdi, Bytes(1, 0)}), "disk.fdi", FileFormat::Other},
      {"FDI whose data size lies", WithFields(fdi, {{0x0C, 2 * 2 * 4 * 128 - 1}}), "disk.fdi",
       FileFormat::Other},
      {"FDI of no sectors", WithFields(fdi, {{0x14, 0}}), "disk.fdi", FileFormat::Other},
      {"FDI whose fields multiply past 64 bits",
       WithFields(fdi,
                  {{0x10, 0xFFFFFFFF}, {0x14, 0xFFFFFFFF}, {0x18, 0xFFFFFFFF}, {0x1C, 0xFFFFFFFF}}),
       "disk.fdi", FileFormat::Other},
      {"FDI whose fields multiply to 2^64, no data after its header",
       WithFields(Bytes(fdi.begin(), fdi.begin() + 4096),
                  {{0x0C, 0}, {0x10, 0x10000}, {0x14, 0x10000}, {0x18, 0x10000}, {0x1C, 0x10000}}),
       "disk.fdi", FileFormat::Other},
      {"a flat 2D image", flat2D, "disk.2d", FileFormat::Flat},
      {"a flat 2D image named in capitals", flat2D, "DISK.2D", FileFormat::Flat},
      {"a flat 2D image named as no D88", flat2D, "disk.txt", FileFormat::Flat},
      {"a flat 2D image without an extension", flat2D, "disk", FileFormat::Flat},
      {"a flat 2D image of no name", flat2D, nullptr, FileFormat::Flat},
      {"a flat image in a folder named as a D88", flat2D, "old.d88/disk", FileFormat::Flat},
      {"a flat image's size named .d88, its header broken", zeros2D, "disk.d88", FileFormat::Other},
      {"... named .D77", zeros2D, "disk.D77", FileFormat::Other},
      {"... named .d68", zeros2D, "disk.d68", FileFormat::Other},
      {"... named .d98", zeros2D, "disk.d98", FileFormat::Other},
      {"... named .88d", zeros2D, "disk.88d", FileFormat::Other},
      {"... named .1DD", zeros2D, "disk.1DD", FileFormat::Other},
      {"a flat image's size named .2d, all zeros", zeros2D, "disk.2d", FileFormat::Flat},
      {"a file of no known size and no magic", Bytes(100000, 0), "disk.img", FileFormat::Other},
      {"an empty file", Bytes(), "disk.2d", FileFormat::Other},
  };
}

TEST(FormatsTest, EachFormatIsDetectedAndOnlyIt) {
  for (const DetectCase& c : DetectCases()) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(FormatName(Detect(c.file, c.name)), FormatName(c.format));
  }
}

TEST(FormatsTest, RealD88ImagesAreDetectedAsD88) {
  const fs::path folder = D88_REAL_IMAGES;
  if (!fs::is_directory(folder)) {
    // Leaves the test as skipped, not failed, when the folder is absent, so a machine without
    // these images can still run the suite.
    GTEST_SKIP() << "no real images in " << folder;
  }
  for (const char* name : {"CPM_Format_2D_turboCPM_X1turbo.d88", "HuBASIC_Format_2D.d88"}) {
    SCOPED_TRACE(name);
    // These images are checked for detection alone; they are not passed to the decoder.
    EXPECT_STREQ(FormatName(Detect(ReadBytes(folder / name), name)), "D88");
  }
}

// ---- Refusals ----

void ExpectRefused(FileFormat format, const Bytes& file, const std::string& reason,
                   const FlatGeometry* geometry = nullptr) {
  std::string why;
  // Starts as true, so the check below passes only if Decode really reported a failure.
  bool decoded = true;
  const DecodedImage image = Decode(format, file, why, geometry, &decoded);
  EXPECT_FALSE(decoded);
  // A refusal must also leave no partial D88 behind.
  EXPECT_TRUE(image.d88.empty());
  // The reason is searched for as part of the message, so the wording around it may change. An
  // empty reason is found in any string, which lets callers test the refusal without fixing its
  // text.
  EXPECT_NE(why.find(reason), std::string::npos) << "why: " << why;
}

// A track record by hand: mode, cylinder, head, sectors of 128 bytes.
Bytes ImdTrack(uint8_t mode, uint8_t cylinder, uint8_t head, uint8_t count, uint8_t code = 0) {
  // The result is 5 header bytes, one R per sector and two bytes per compressed record: 5 + 4 + 8
  // = 17 bytes for four sectors. The length does not depend on the size code, which is passed
  // through unchecked so that a larger one can be tried.
  Bytes track = {mode, cylinder, head, count, code};
  // The counter is wider than a byte because count may be 255: a uint8_t would wrap to 0 after 255
  // and the loop would not end.
  for (int32_t r = 1; r <= count; ++r) {
    track.push_back(static_cast<uint8_t>(r));
  }
  for (int32_t r = 1; r <= count; ++r) {
    track.push_back(2); // compressed
    track.push_back(static_cast<uint8_t>(r));
  }
  return track;
}

TEST(FormatsTest, ImdFieldsThatLieAreRefused) {
  // The header is 18 bytes long, so the track record starts at 0x12. That fixes the offsets in the
  // reasons: its head byte is at 0x14, its size code at 0x16, the first record type at 0x12 + 5 +
  // 4 = 0x1B, and a second record starts at 0x12 + 17 = 0x23. A change to this text moves them.
  const Bytes header = ToBytes("IMD 1.18: hostile\x1A");
  // A valid record that the cases spoil one byte at a time, so the reason has to name that byte.
  // The upper two bits of the head byte announce maps and the rest must be 0 or 1, which is why
  // 0x21 is reported as head 33 and 0xC0 is accepted.
  const Bytes good = ImdTrack(5, 0, 0, 4);
  struct Case {
    const char* what;
    Bytes file;
    std::string reason;
  };
  const Case cases[] = {
      {"no \"IMD \"", ToBytes("IMG 1.18\x1A"), "does not start with \"IMD \""},
      {"no end of the comment", ToBytes("IMD 1.18: no end"), "no 0x1A"},
      {"mode 6", Concat({header, Patched(good, 0, {6})}), "mode 6, not 0 to 5"},
      {"head 2", Concat({header, Patched(good, 2, {2})}), "head byte 0x02 at offset 0x14: head 2"},
      {"reserved head bits", Concat({header, Patched(good, 2, {0x21})}), "head 33"},
      {"size code 7", Concat({header, Patched(good, 4, {7})}), "sector size code 7 at offset 0x16"},
      {"a table of sizes", Concat({header, Patched(good, 4, {0xFF})}), "sector size code 255"},
      {"record type 9", Concat({header, Patched(good, 9, {9})}), "at offset 0x1B has type 9"},
      {"255 sectors of a few", Concat({header, Patched(good, 3, {255})}), "the file ends inside"},
      {"cylinder 82", Concat({header, ImdTrack(5, 82, 0, 4)}), "past the 164 tracks"},
      {"a track twice", Concat({header, good, ImdTrack(5, 0, 0, 1)}), "an earlier record holds"},
      {"a track header cut short", Concat({header, good, Bytes{5, 1}}),
       "inside the header of the track record at offset 0x23"},
      {"maps cut short", Concat({header, Bytes{5, 1, 0xC0, 4, 0, 1, 2, 3, 4, 1, 1}}),
       "inside the sector maps"},
      {"data cut short", Concat({header, Bytes{5, 1, 0, 1, 0, 1, 1, 0xAA}}),
       "inside a sector's data at offset 0x19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(FileFormat::Imd, c.file, c.reason);
  }
  // The last track a D88 disk holds is decoded.
  std::string why;
  bool decoded = false;
  // Cylinder 81, head 1 is index 81 x 2 + 1 = 163, the highest of 164. Together with the refused
  // cylinder 82, index 164, this pins the limit from both sides.
  Decode(FileFormat::Imd, Concat({header, ImdTrack(5, 81, 1, 4)}), why, nullptr, &decoded);
  EXPECT_TRUE(decoded) << why;
}

TEST(FormatsTest, AnImdCutShortIsRefusedUnlessItEndsAtATrack) {
  // A small worn disk: FM, errors, maps, unreadable and compressed records.
  TestDisk disk;
  disk.tracks.resize(3);
  for (int32_t t = 0; t < 3; ++t) {
    for (uint8_t r = 1; r <= 6; ++r) {
      TestSector sector;
      sector.c = static_cast<uint8_t>(t / 2);
      sector.h = static_cast<uint8_t>(t % 2);
      sector.r = r;
      sector.n = 0;
      // R 2 holds one repeated value so that the writer can compress it, giving the file both
      // short and full records to be cut.
      sector.data = r == 2 ? Bytes(128, 0xE5) : SectorFill(4, t, r, 128);
      sector.density = t == 0 ? 0x40 : 0x00;
      disk.tracks[static_cast<size_t>(t)].push_back(sector);
    }
  }
  SectorAt(disk, 1, 3).status = 0xB0;
  // A cylinder number that is not the track's own makes the writer add a map, so some of the cuts
  // fall inside one.
  SectorAt(disk, 2, 4).c = 9;
  ImdOptions options;
  // R 7 comes on top of the six sectors of track 1, as a record without data.
  options.unreadable = {{1, 2, 7}};
  const Bytes whole = WriteImd(disk, options);
  // Where a file of the first tracks ends, it is whole.
  std::vector<size_t> ends;
  // Starts at 0 because a file with just its comment is whole as well. The lengths are valid cut
  // points only because the file of the first tracks is a byte-for-byte beginning of the full one,
  // so the writer must not put anything that depends on the track count ahead of the tracks.
  for (size_t tracks = 0; tracks <= 3; ++tracks) {
    TestDisk first = disk;
    first.tracks.resize(tracks);
    ends.push_back(WriteImd(first, options).size());
  }
  // Stops short of the full length, so the cuts that decode are those after zero, one and two
  // tracks.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    std::string why;
    bool decoded = false;
    const DecodedImage image = Decode(FileFormat::Imd, Bytes(whole.begin(), whole.begin() + length),
                                      why, nullptr, &decoded);
    const bool atATrack = std::find(ends.begin(), ends.end(), length) != ends.end();
    EXPECT_EQ(decoded, atATrack) << why;
    // Ties the message to the result: a success leaves why empty, and a refusal has to give some
    // reason.
    EXPECT_EQ(why.empty(), atATrack);
    if (!decoded) {
      EXPECT_TRUE(image.d88.empty());
    }
  }
}

TEST(FormatsTest, ADimOrFdiOfTheWrongSizeIsRefused) {
  TestDisk disk = DiskOf(k2HD);
  // Four tracks of 8 x 1,024 bytes make 32,768 bytes of data, the number in the message below. The
  // loop decodes a fresh copy for each length, so the track count also sets how long the test
  // takes.
  disk.tracks.resize(4);
  const Bytes dim = WriteDim(disk, 0x00);
  const Bytes fdi = WriteFdi(DiskOf({{2, 1, 4, 128}, 0x00}), {2, 1, 4, 128}, 0x50, 64);
  for (size_t length = 0; length < dim.size(); ++length) {
    SCOPED_TRACE("DIM cut at " + std::to_string(length));
    // The reason is left empty because it changes with the cut: a short length fails on the
    // header, a longer one on the data.
    ExpectRefused(FileFormat::Dim, Bytes(dim.begin(), dim.begin() + length), "");
  }
  for (size_t length = 0; length < fdi.size(); ++length) {
    SCOPED_TRACE("FDI cut at " + std::to_string(length));
    ExpectRefused(FileFormat::Fdi, Bytes(fdi.begin(), fdi.begin() + length), "");
  }
  ExpectRefused(FileFormat::Dim, Concat({dim, Bytes(1, 0)}),
                "the file holds 32769 bytes after its header; its 4 track flags say 32768");
  ExpectRefused(FileFormat::Fdi, Concat({fdi, Bytes(1, 0)}),
                "the file holds 1025 bytes after its header; the data size field at offset 0xC "
                "holds 1024");
}

TEST(FormatsTest, DimAndFdiFieldsThatLieAreRefused) {
  TestDisk disk = DiskOf(k2HD);
  disk.tracks.resize(2);
  const Bytes dim = WriteDim(disk, 0x00);
  // A track flag past the 164 tracks, its track's data there.
  Bytes overTrack = Patched(dim, 1 + 164, {1});
  // Adds the 8 x 1,024 bytes that the extra flag promises. The length then agrees with the flags,
  // and the track limit is the one thing left to refuse.
  overTrack.resize(overTrack.size() + 8192, 0);

  const ImageGeometry geometry{2, 2, 4, 128};
  // The data is 2,048 bytes behind a 64-byte header. Setting the sectors field to 2 makes the
  // geometry say 128 x 2 x 2 x 2 = 1,024, so the data size no longer matches.
  const Bytes fdi = WriteFdi(DiskOf({geometry, 0x00}), geometry, 0x50, 64);
  // A geometry of 83 cylinders whose data is all there.
  const Bytes tooManyCylinders =
      WriteFdi(DiskOf({{83, 1, 1, 128}, 0x00}), {83, 1, 1, 128}, 0x50, 32);
  // Each reason names the field that was changed, so the range checks must come before the
  // comparison of sizes. With a cylinders field of 4294967295 the message has to blame that field,
  // not a product that fails to match.
  struct Case {
    const char* what;
    FileFormat format;
    Bytes file;
    std::string reason;
  };
  const Case cases[] = {
      {"DIM shorter than its header", FileFormat::Dim, Bytes(255, 0), "less than a DIM header's"},
      {"DIM of media type 0x05", FileFormat::Dim, Patched(dim, 0, {0x05}),
       "the media type 0x05 at offset 0x0"},
      {"DIM with a track flag of 2", FileFormat::Dim, Patched(dim, 0x10, {2}),
       "the track flag 0x02 at offset 0x10 is neither 0 nor 1"},
      {"DIM with a track past 164", FileFormat::Dim, overTrack,
       "the track flag at offset 0xA5 says track index 164 is there, past the 164 tracks"},
      {"FDI shorter than its fields", FileFormat::Fdi, Bytes(31, 0), "less than an FDI header's"},
      {"FDI of a header size under 32", FileFormat::Fdi, WithFields(fdi, {{0x08, 31}}),
       "the header size field at offset 0x8 holds 31"},
      {"FDI of a header past the file", FileFormat::Fdi, WithFields(fdi, {{0x08, 0xFFFFFFFF}}),
       "the header size field at offset 0x8 holds 4294967295"},
      {"FDI of sectors of 100 bytes", FileFormat::Fdi, WithFields(fdi, {{0x10, 100}}),
       "the sector size field at offset 0x10 holds 100"},
      {"FDI of no sectors", FileFormat::Fdi, WithFields(fdi, {{0x14, 0}}),
       "the sectors field at offset 0x14 holds 0"},
      {"FDI of 256 sectors", FileFormat::Fdi, WithFields(fdi, {{0x14, 256}}),
       "the sectors field at offset 0x14 holds 256"},
      {"FDI of 3 sides", FileFormat::Fdi, WithFields(fdi, {{0x18, 3}}),
       "the sides field at offset 0x18 holds 3"},
      {"FDI of 83 cylinders", FileFormat::Fdi, tooManyCylinders,
       "the cylinders field at offset 0x1C holds 83, not 1 to 82"},
      {"FDI whose data size is not its geometry's", FileFormat::Fdi, WithFields(fdi, {{0x14, 2}}),
       "not 128 x 2 x 2 x 2"},
      {"FDI of huge fields", FileFormat::Fdi, WithFields(fdi, {{0x14, 200}, {0x1C, 0xFFFFFFFF}}),
       "the cylinders field at offset 0x1C holds 4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.format, c.file, c.reason);
  }
}

TEST(FormatsTest, AFlatImageOfTheWrongSizeOrGeometryIsRefused) {
  const Bytes flat = WriteSectorImage(DiskOf(k2D));
  // Half the sector size gives 40 x 2 x 16 x 128 = 163,840 bytes, which the 327,680-byte file does
  // not match. A geometry passed in is therefore checked against the length, with no fallback to
  // the known size.
  const FlatGeometry other{40, 2, 16, 128};
  // 83 cylinders would fail on the size too. The expected reason is the range, so the geometry is
  // checked before the length.
  const FlatGeometry tooMany{83, 2, 16, 256};
  ExpectRefused(FileFormat::Flat, Bytes(flat.begin(), flat.end() - 1),
                "a flat image of 327679 bytes is of no size whose geometry is known");
  ExpectRefused(FileFormat::Flat, flat,
                "the file holds 327680 bytes; a flat image of 40 cylinders, 2 sides, 16 sectors "
                "of 128 bytes holds 163840",
                &other);
  ExpectRefused(FileFormat::Flat, flat, "1 to 82 cylinders", &tooMany);
}

TEST(FormatsTest, D88AndOtherAreNotDecoded) {
  // A valid D88 is refused as well: DecodeImage converts the other formats, and a caller is
  // expected to use a D88 directly.
  ExpectRefused(FileFormat::D88, BuildDisk(FormattedDisk(2, 1)), "read as it is");
  ExpectRefused(FileFormat::Other, Bytes(10, 0), "none of the formats");
}

// Compressed records decode to as much as they say, no more: the image's
// own size bounds what a decoding holds.
TEST(FormatsTest, CompressedRecordsDecodeToTheirSectorsOnly) {
  Bytes file = ToBytes("IMD 1.18\x1A");
  // Size code 6 means 128 << 6 = 8,192 bytes. The file itself is just 9 + 5 + 255 + 510 = 779
  // bytes, since a record takes two bytes whatever its sector's size.
  const Bytes track = ImdTrack(3, 0, 0, 255, 6); // 255 sectors of 8,192 bytes
  file.insert(file.end(), track.begin(), track.end());
  std::string why;
  bool decoded = false;
  const DecodedImage image = Decode(FileFormat::Imd, file, why, nullptr, &decoded);
  ASSERT_TRUE(decoded) << why;
  // A 688-byte header, then 255 sectors with a 16-byte header each: 2,093,728 bytes in total.
  EXPECT_EQ(image.d88.size(), 688u + 255u * (16u + 8192u));
}

// ---- Geometry ----

TEST(FormatsTest, KnownSizesHaveTheirGeometries) {
  // The known sizes are the products of their geometries. 327,681 shows that the match is exact,
  // and 348,848 is the length of a 2D disk as a D88, 688 + 1,280 x (16 + 256), which must not pass
  // for a flat image.
  struct Case {
    int64_t size;
    bool known;
    FlatGeometry geometry;
  };
  const Case cases[] = {
      {327680, true, {40, 2, 16, 256}},
      {655360, true, {80, 2, 16, 256}},
      {1261568, true, {77, 2, 8, 1024}},
      {368640, true, {40, 2, 9, 512}},
      {737280, true, {80, 2, 9, 512}},
      {1228800, true, {80, 2, 15, 512}},
      {1474560, true, {80, 2, 18, 512}},
      {327681, false, {}},
      {0, false, {}},
      {348848, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The -1 values cannot be part of a real geometry, so a field that the call failed to fill
    // shows up in the comparisons. For an unknown size the fields are not checked.
    FlatGeometry geometry{-1, -1, -1, -1};
    EXPECT_EQ(d88::GeometryOfSize(c.size, geometry), c.known);
    if (c.known) {
      EXPECT_EQ(geometry.cylinders, c.geometry.cylinders);
      EXPECT_EQ(geometry.sides, c.geometry.sides);
      EXPECT_EQ(geometry.sectors, c.geometry.sectors);
      EXPECT_EQ(geometry.bytes, c.geometry.bytes);
    }
  }
}

// Syntax is judged apart from range, with different reasons. Signs, blanks, hex and a ten-digit
// number count as not being four numbers, while 0 or 83 cylinders are read and then refused.
// Leading zeros stay decimal: "077" is 77, not octal 63. Bytes must be a power of two from 128 to
// 32,768, so 250, 64 and 65,536 are refused.
TEST(FormatsTest, ParseGeometryTakesFourNumbersInRange) {
  struct Case {
    const char* text;
    bool valid;
    FlatGeometry geometry;
    const char* reason;
  };
  const char* notFour = "four numbers, CYLINDERS,SIDES,SECTORS,BYTES";
  const Case cases[] = {
      {"40,2,16,256", true, {40, 2, 16, 256}, ""},
      {"82,1,255,32768", true, {82, 1, 255, 32768}, ""},
      {"1,1,1,128", true, {1, 1, 1, 128}, ""},
      {"077,02,008,01024", true, {77, 2, 8, 1024}, ""},
      {nullptr, false, {}, notFour},
      {"", false, {}, notFour},
      {"40,2,16", false, {}, notFour},
      {"40,2,16,256,1", false, {}, notFour},
      {"40,2,16,256,", false, {}, notFour},
      {"40 ,2,16,256", false, {}, notFour},
      {" 40,2,16,256", false, {}, notFour},
      {"40,2,16,256\n", false, {}, notFour},
      {"-40,2,16,256", false, {}, notFour},
      {"+40,2,16,256", false, {}, notFour},
      {"0x28,2,16,256", false, {}, notFour},
      {"40,,16,256", false, {}, notFour},
      {"1234567890,2,16,256", false, {}, notFour},
      {"0,2,16,256", false, {}, "1 to 82 cylinders"},
      {"83,2,16,256", false, {}, "1 to 82 cylinders"},
      {"40,0,16,256", false, {}, "1 or 2 sides"},
      {"40,3,16,256", false, {}, "1 or 2 sides"},
      {"40,2,0,256", false, {}, "1 to 255 sectors"},
      {"40,2,256,256", false, {}, "1 to 255 sectors"},
      {"40,2,16,250", false, {}, "not 250"},
      {"40,2,16,64", false, {}, "not 64"},
      {"40,2,16,65536", false, {}, "not 65536"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text == nullptr ? "null" : c.text);
    FlatGeometry geometry{-1, -1, -1, -1};
    std::string why;
    EXPECT_EQ(d88::ParseGeometry(c.text, geometry, why), c.valid) << why;
    if (c.valid) {
      EXPECT_EQ(geometry.cylinders, c.geometry.cylinders);
      EXPECT_EQ(geometry.sides, c.geometry.sides);
      EXPECT_EQ(geometry.sectors, c.geometry.sectors);
      EXPECT_EQ(geometry.bytes, c.geometry.bytes);
    } else {
      EXPECT_NE(why.find(c.reason), std::string::npos) << "why: " << why;
      // The -1 set above must still be there: a refused text leaves the caller's cylinders
      // unchanged.
      EXPECT_EQ(geometry.cylinders, -1);
    }
  }
}

} // namespace

} // namespace d88
