// Damaged and hostile flux captures: counts and offsets that lie, files
// cut short, intervals of 0 forever, more flux than any disk's. Each is
// refused with one line that names the track and the field, or decoded
// reading no more than it must.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "capture.h"
#include "decoders.h"
#include "flux_fixtures.h"
#include "test_files.h"

namespace d88 {
namespace {

// A source that counts what is read of it.
class CountingSource final : public ByteSource {
public:
  explicit CountingSource(Bytes bytes) : inner(std::move(bytes)) {}
  int32_t ReadAt(int64_t position, void* dest, int32_t length) override {
    largestRead = std::max(largestRead, length);
    const int32_t got = inner.ReadAt(position, dest, length);
    bytesRead += got;
    return got;
  }
  int32_t ReadInOrder(void* dest, int32_t length, bool restart) override {
    return inner.ReadInOrder(dest, length, restart);
  }
  int64_t Size() const { return inner.Size(); }
  int64_t bytesRead = 0;
  int32_t largestRead = 0;

private:
  MemorySource inner;
};

TestDisk SmallDisk() {
  return FormattedFluxDisk(2, 1, 16, 1, kMedia2D, 11);
}

CaptureOptions TwoRevolutions() {
  CaptureOptions options;
  options.revolutions = 2;
  return options;
}

struct Refusal {
  const char* name;
  std::function<void(Bytes&)> damage;
  std::string why;
};

// Each refusal's damage done to `base`, decoded by `decode` (DecodeScp,
// DecodeHfe): refused, in the refusal's words.
template <typename Decode>
void ExpectRefusals(const Bytes& base, const std::vector<Refusal>& refusals, Decode decode) {
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    Bytes bytes = base;
    refusal.damage(bytes);
    MemorySource source(bytes);
    DecodedFlux out;
    std::string why;
    EXPECT_FALSE(decode(source, source.Size(), out, why));
    EXPECT_EQ(why, refusal.why);
  }
}

// The base SCP: two cylinders of one side, two revolutions; its first
// track header is at 0x2B0.
const Bytes& BaseScp() {
  static const Bytes scp = ScpCapture(SmallDisk(), TwoRevolutions());
  return scp;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::vector<Refusal> ScpRefusals() {
  const Bytes& base = BaseScp();
  const uint32_t track0 = ReadLe32(base.data() + 0x10);
  const uint32_t track2 = ReadLe32(base.data() + 0x18);
  const uint32_t count = ReadLe32(base.data() + track0 + 8);
  const uint32_t size = static_cast<uint32_t>(base.size());
  const std::string first = "SCP track 0 (cylinder 0 head 0): ";
  return {
      {"cut inside its header", [](Bytes& b) { b.resize(10); }, "the SCP header is not whole"},
      {"another file", [](Bytes& b) { b[0] = 'X'; }, "the file does not begin with SCP"},
      {"no revolutions", [](Bytes& b) { b[0x05] = 0; }, "the SCP header's revolution count is 0"},
      {"8-bit cells", [](Bytes& b) { b[0x09] = 8; },
       "the SCP header's bit-cell width is 8 bits: only 16-bit intervals are read"},
      {"three heads", [](Bytes& b) { b[0x0A] = 3; },
       "the SCP header's heads field is 3: it is 0 (both), 1 or 2"},
      {"tracks backwards",
       [](Bytes& b) {
         b[0x06] = 5;
         b[0x07] = 2;
       },
       "the SCP header's tracks run from 5 to 2: the table holds tracks 0 to 167"},
      {"a track header past the end", [](Bytes& b) { PutLe32(b, 0x10, 0x7FFFFFF0); },
       first + "its track header at 0x7FFFFFF0 runs past the end of the file"},
      {"a track header without TRK", [track0](Bytes& b) { b[track0 + 2] = 'X'; },
       first + "its track header at " + Hex(track0) + " does not begin with TRK"},
      {"a track header of another track", [track0](Bytes& b) { b[track0 + 3] = 9; },
       first + "its track header says track 9"},
      {"a flux count that lies", [track0, size](Bytes& b) { PutLe32(b, track0 + 8, size / 2); },
       first + "revolution 1's flux (" + Grouped(size / 2) + " intervals at " +
           Hex(track0 + ReadLe32(BaseScp().data() + track0 + 12)) +
           ") runs past the end of the file"},
      {"a flux offset that lies", [track0](Bytes& b) { PutLe32(b, track0 + 12 + 12, 0x7FFFFF00); },
       first + "revolution 2's flux (" +
           Grouped(ReadLe32(BaseScp().data() + track0 + 4 + 12 + 4)) + " intervals at " +
           Hex(track0 + 0x7FFFFF00) + ") runs past the end of the file"},
      {"cut inside its last track", [](Bytes& b) { b.resize(b.size() - 100); },
       "SCP track 2 (cylinder 1 head 0): revolution 2's flux (" +
           Grouped(ReadLe32(BaseScp().data() + track2 + 4 + 12 + 4)) + " intervals at " +
           Hex(track2 + ReadLe32(BaseScp().data() + track2 + 4 + 12 + 8)) +
           ") runs past the end of the file"},
      {"255 revolutions of the same flux",
       [track0, count](Bytes& b) {
         // A track header of 255 revolutions, each the first one's flux.
         const uint32_t data = track0 + ReadLe32(b.data() + track0 + 12);
         Bytes header(4 + 12 * 255, 0);
         std::memcpy(header.data(), "TRK", 3);
         for (int32_t r = 0; r < 255; ++r) {
           PutLe32(header, 4 + 12 * r, 8000000);
           PutLe32(header, 8 + 12 * r, count);
           PutLe32(header, 12 + 12 * r, data - static_cast<uint32_t>(b.size()));
         }
         PutLe32(b, 0x10, static_cast<uint32_t>(b.size()));
         b.insert(b.end(), header.begin(), header.end());
         b[0x05] = 255;
         PutLe32(b, 0x18, 0); // one track
       },
       "SCP track 0 (cylinder 0 head 0): its 255 revolutions hold " +
           Grouped(int64_t{255} * count) +
           " flux transitions, more than the 4,194,304 a track is read with"},
      {"two tracks sharing flux",
       [track0, track2](Bytes& b) {
         // Track 0's second revolution is track 2's first.
         const uint32_t flux = track2 + ReadLe32(b.data() + track2 + 12);
         PutLe32(b, track0 + 12 + 12, flux - track0);
       },
       "SCP track 2 (cylinder 1 head 0): revolution 1's flux at " +
           Hex(track2 + ReadLe32(BaseScp().data() + track2 + 12)) +
           " is also that of track 0's revolution 2"},
      {"no track",
       [](Bytes& b) {
         PutLe32(b, 0x10, 0);
         PutLe32(b, 0x18, 0);
       },
       "the SCP file holds no track"},
  };
}

TEST(FluxHostile, ScpRefusedInOneLine) {
  ExpectRefusals(BaseScp(), ScpRefusals(), DecodeScp);
}

// The base HFE: two cylinders of two sides, its cylinders from block 2.
std::vector<Refusal> HfeRefusals() {
  const std::string side0 = "HFE cylinder 0 side 0: ";
  return {
      {"cut inside its header", [](Bytes& b) { b.resize(100); }, "the HFE header is not whole"},
      {"another signature", [](Bytes& b) { b[7] = 'X'; },
       "the HFE header's signature is neither HXCPICFE nor HXCHFEV3"},
      {"revision 2", [](Bytes& b) { b[8] = 2; }, "the HFE header's revision is 2: 0 or 1 is read"},
      {"no tracks", [](Bytes& b) { b[9] = 0; }, "the HFE header's track count is 0"},
      {"three sides", [](Bytes& b) { b[10] = 3; },
       "the HFE header's side count is 3: it is 1 or 2"},
      {"no bit rate", [](Bytes& b) { PutLe16(b, 12, 0); }, "the HFE header's bit rate is 0 kbit/s"},
      {"a track list past the end", [](Bytes& b) { PutLe16(b, 18, 0xFFFF); },
       "the HFE track list (at block 65535) runs past the end of the file"},
      {"a track offset that lies", [](Bytes& b) { PutLe16(b, 512 + 4, 0xFFFF); },
       "HFE cylinder 1: its 25000 bytes at block 65535 run past the end of the file"},
      {"a track length that lies", [](Bytes& b) { PutLe16(b, 512 + 2, 0xFFFF); },
       "HFE cylinder 0: its 65535 bytes at block 2 run past the end of the file"},
      {"two cylinders sharing track data", [](Bytes& b) { PutLe16(b, 512 + 4, 2); },
       "HFE cylinder 1: its track data at block 2 is also that of cylinder 0"},
      {"cut inside its last cylinder", [](Bytes& b) { b.resize(b.size() - 1000); },
       "HFE cylinder 1: its 25000 bytes at block 51 run past the end of the file"},
  };
}

TEST(FluxHostile, HfeRefusedInOneLine) {
  const Bytes base = HfeCapture(FormattedFluxDisk(2, 2, 16, 1, kMedia2D, 12), CaptureOptions(), 1);
  ExpectRefusals(base, HfeRefusals(), DecodeHfe);
}

// Version 3's opcodes with operands that say nothing: the track written
// by the encoder begins F1 (index), F2 and a cell length, F0, F3 3 and a
// byte of cells; each file byte holds its first cell in its lowest bit.
TEST(FluxHostile, HfeVersion3OpcodesThatSayNothing) {
  const Bytes base = HfeCapture(FormattedFluxDisk(1, 1, 16, 1, kMedia2D, 13), CaptureOptions(), 3);
  const size_t track = 1024;
  ASSERT_EQ(base[track + 1], 0x4F); // F2, bits reversed
  ASSERT_EQ(base[track + 4], 0xCF); // F3
  const std::vector<Refusal> refusals = {
      {"a cell length of 0", [](Bytes& b) { b[track + 2] = 0; },
       "HFE cylinder 0 side 0: its bit-rate opcode at byte 1 sets no cell length"},
      {"9 cells of a byte skipped", [](Bytes& b) { b[track + 5] = 0x90; },
       "HFE cylinder 0 side 0: its skip-bits opcode at byte 4 skips no 1 to 7 cells of a byte"},
  };
  ExpectRefusals(base, refusals, DecodeHfe);
}

Bytes OutOfBand(uint8_t type, const Bytes& payload) {
  Bytes block(4 + payload.size());
  block[0] = 0x0D;
  block[1] = type;
  PutLe16(block, 2, static_cast<uint32_t>(payload.size()));
  std::copy(payload.begin(), payload.end(), block.begin() + 4);
  return block;
}

Bytes Le32s(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (const uint32_t value : values) {
    out.resize(out.size() + 4);
    PutLe32(out, out.size() - 4, value);
  }
  return out;
}

TEST(FluxHostile, KryoFluxStreamRefusedInOneLine) {
  const Bytes base = KryoFluxCapture(SmallDisk(), TwoRevolutions()).front().second;
  // Its StreamEnd block: the 12 bytes before the closing EOF block.
  const size_t end = base.size() - 4 - 12;
  ASSERT_EQ(base[end + 1], 0x03);
  const uint32_t position = ReadLe32(base.data() + end + 4);
  const std::string name = "KryoFlux stream of cylinder 0 head 0: ";
  const std::vector<Refusal> refusals = {
      {"an out-of-band block past the end",
       [](Bytes& b) {
         b = Concat({OutOfBand(0x02, Bytes(12, 0)), {0x0D, 0x04, 0x40, 0x00, 1, 2}});
       },
       name + "its out-of-band block at byte 16 says 64 bytes, past the end of the file"},
      {"cut inside a flux block",
       [](Bytes& b) {
         b = {0x20, 0x20, 0x0C, 0x01};
       },
       name + "it ends inside a flux block at byte 2"},
      {"cut inside an out-of-band header",
       [](Bytes& b) {
         b = {0x20, 0x0D, 0x02, 0x0C};
       },
       name + "it ends inside an out-of-band block at byte 1"},
      {"a StreamEnd position that lies",
       [end, position](Bytes& b) { PutLe32(b, end + 4, position + 1); },
       name + "its StreamEnd block at byte " + std::to_string(end) + " says stream position " +
           std::to_string(position + 1) + ", but " + std::to_string(position) +
           " bytes of flux came before it"},
      {"index blocks going back",
       [](Bytes& b) {
         b = Concat({OutOfBand(0x02, Le32s({100, 0, 0})), OutOfBand(0x02, Le32s({50, 0, 0}))});
       },
       name + "its index block at byte 16 goes back to stream position 50 from 100"},
      {"a short index block",
       [](Bytes& b) {
         b = OutOfBand(0x02, Le32s({1, 2}));
       },
       name + "its index block at byte 0 is 8 bytes, not 12"},
      {"a sample clock of 500 Hz",
       [](Bytes& b) {
         const std::string info = "name=KryoFlux, sck=500, ick=3003428.5714285625";
         b = Concat({OutOfBand(0x04, Bytes(info.begin(), info.end())), b});
       },
       name + "its KFInfo names a sample clock of 500 Hz"},
      {"a sample clock past any integer",
       [](Bytes& b) {
         const std::string info = "sck=" + std::string(400, '9');
         b = Concat({OutOfBand(0x04, Bytes(info.begin(), info.end())), b});
       },
       name + "its KFInfo names a sample clock of more than 1,000,000,000 Hz"},
      {"more flux than a track is read with", [](Bytes& b) { b.assign((1 << 22) + 1, 0x20); },
       name + "it holds more than 4,194,304 flux transitions, more than a track is read with"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    Bytes bytes = base;
    refusal.damage(bytes);
    KryoFluxSet set;
    std::string why;
    EXPECT_FALSE(set.AddFile(0, 0, bytes.data(), bytes.size(), why));
    EXPECT_EQ(why, refusal.why);
  }
}

// A file refused leaves the set as it was; a track given twice, or of a
// head the drive has not, is refused; a set of no file is.
TEST(FluxHostile, KryoFluxSetKeepsWhatItHad) {
  const TestDisk disk = SmallDisk();
  const auto files = KryoFluxCapture(disk, TwoRevolutions());
  KryoFluxSet set;
  std::string why;
  DecodedFlux out;
  EXPECT_FALSE(set.Finish(out, why));
  EXPECT_EQ(why, "no KryoFlux stream file was added");
  const Bytes cut(files[0].second.begin(), files[0].second.begin() + 1001);
  const Bytes bad = Concat({cut, {0x0C}});
  EXPECT_FALSE(set.AddFile(0, 0, bad.data(), bad.size(), why));
  EXPECT_FALSE(set.AddFile(0, 2, files[0].second.data(), files[0].second.size(), why));
  EXPECT_EQ(why, "KryoFlux stream of cylinder 0 head 2: a stream file is of a cylinder 0 to 255 "
                 "and head 0 or 1");
  for (const auto& [name, bytes] : files) {
    int32_t cylinder = 0, head = 0;
    ASSERT_TRUE(KryoFluxTrackOfName(name.c_str(), cylinder, head));
    ASSERT_TRUE(set.AddFile(cylinder, head, bytes.data(), bytes.size(), why)) << why;
  }
  EXPECT_FALSE(set.AddFile(1, 0, files[1].second.data(), files[1].second.size(), why));
  EXPECT_EQ(why, "KryoFlux stream of cylinder 1 head 0: that track's stream was already added");
  ASSERT_TRUE(set.Finish(out, why)) << why;
  EXPECT_TRUE(SameBytes(BuildDisk(disk), out.d88));
  EXPECT_EQ(out.report.lines, std::vector<std::string>());
}

// What is damaged but still decodes says so in a line of the report.
TEST(FluxHostile, DamageThatStillDecodesIsReported) {
  const TestDisk disk = SmallDisk();
  {
    Bytes scp = BaseScp();
    scp[0x0C] ^= 1;
    MemorySource source(scp);
    DecodedFlux out;
    std::string why;
    ASSERT_TRUE(DecodeScp(source, source.Size(), out, why)) << why;
    EXPECT_TRUE(SameBytes(BuildDisk(disk), out.d88));
    const uint32_t sum = ReadLe32(BaseScp().data() + 0x0C);
    EXPECT_EQ(out.report.lines,
              std::vector<std::string>{"the SCP checksum (" + Hex(sum ^ 1) +
                                       ") does not match its bytes (" + Hex(sum) +
                                       "): the file may be damaged; each sector still stands on "
                                       "its own CRCs"});
  }
  {
    Bytes scp = BaseScp();
    PutLe32(scp, 0x0C, 0); // kept by no checksum
    MemorySource source(scp);
    DecodedFlux out;
    std::string why;
    ASSERT_TRUE(DecodeScp(source, source.Size(), out, why)) << why;
    EXPECT_EQ(out.report.lines, std::vector<std::string>());
  }
  {
    Bytes stream = KryoFluxCapture(disk, TwoRevolutions()).front().second;
    PutLe32(stream, stream.size() - 4 - 4, 1);
    KryoFluxSet set;
    DecodedFlux out;
    std::string why;
    ASSERT_TRUE(set.AddFile(0, 0, stream.data(), stream.size(), why)) << why;
    ASSERT_TRUE(set.Finish(out, why)) << why;
    EXPECT_EQ(out.report.lines,
              std::vector<std::string>{"KryoFlux stream of cylinder 0 head 0: the drive's stream "
                                       "ended with error 1 (its buffer overflowed: flux may be "
                                       "missing)"});
  }
}

// Intervals of 0 forever (each adds 65,536 ticks to a next that never
// comes): no sector, an empty disk, the file read once for its checksum and
// once for its flux, 64 KiB at a time.
TEST(FluxHostile, IntervalsOfZeroForever) {
  constexpr uint32_t kZeros = 1000000;
  Bytes scp(0x2B0 + 16 + 2 * kZeros, 0);
  std::memcpy(scp.data(), "SCP", 3);
  scp[0x05] = 1;
  PutLe32(scp, 0x10, 0x2B0);
  std::memcpy(scp.data() + 0x2B0, "TRK", 3);
  PutLe32(scp, 0x2B0 + 4, 8000000);
  PutLe32(scp, 0x2B0 + 8, kZeros);
  PutLe32(scp, 0x2B0 + 12, 16);
  scp[0x08] = 0x10; // read-write: no checksum kept
  CountingSource source(scp);
  DecodedFlux out;
  std::string why;
  ASSERT_TRUE(DecodeScp(source, source.Size(), out, why)) << why;
  EXPECT_EQ(out.report.summary, "no sectors found: no track holds IBM MFM or FM sectors");
  EXPECT_EQ(out.d88.size(), 688u);
  EXPECT_LE(source.bytesRead, static_cast<int64_t>(scp.size()));
  EXPECT_LE(source.largestRead, 1 << 16);
}

// A whole capture is read once for its checksum and once for its flux, in
// reads of at most 64 KiB: no more of it is ever in memory.
TEST(FluxHostile, ScpIsReadTrackByTrackInSmallReads) {
  const Bytes scp = ScpCapture(FormattedFluxDisk(10, 2, 16, 1, kMedia2D, 14), CaptureOptions());
  CountingSource source(scp);
  DecodedFlux out;
  std::string why;
  ASSERT_TRUE(DecodeScp(source, source.Size(), out, why)) << why;
  EXPECT_LE(source.bytesRead, 2 * source.Size());
  EXPECT_LE(source.largestRead, 1 << 16);
}

// The bounds a capture is decoded within, made small.
TEST(FluxHostile, CaptureBounds) {
  const TestDisk disk = SmallDisk();
  const CapturedTrack captured = CaptureTrack(disk, CaptureOptions(), {0, 0, 0});
  const FluxTrack flux = FluxOf(captured, 25);
  const int64_t intervals = static_cast<int64_t>(flux.intervals.size());
  struct Bound {
    const char* name;
    CaptureLimits limits;
    bool added;
    std::string why;
    std::vector<std::string> lines;
  };
  CaptureLimits fewIntervals, fewTrackCells, fewCells, fewBytes;
  fewIntervals.captureIntervals = intervals + 10;
  fewTrackCells.trackCells = 10000;
  fewCells.captureCells = 500000; // a track's, not two
  fewBytes.sectorBytes = 6000;
  const std::vector<Bound> bounds = {
      {"flux transitions",
       fewIntervals,
       false,
       "drive track 0 head 0: the capture holds more than " + Grouped(intervals + 10) +
           " flux transitions, more than any disk's",
       {}},
      {"cells of a track",
       fewTrackCells,
       true,
       "",
       {"drive track 0 head 0: more than 10,000 cells, more than a track of any disk holds: only "
        "those were read",
        "drive track 0 head 0: more than 10,000 cells, more than a track of any disk holds: only "
        "those were read"}},
      {"cells of the capture",
       fewCells,
       false,
       "drive track 0 head 0: the capture holds more than 500,000 cells of flux, more than any "
       "disk's",
       {}},
      {"sector bytes",
       fewBytes,
       false,
       "drive track 0 head 0: the capture's sectors hold more than 6,000 bytes, more than any "
       "disk's",
       {}},
  };
  for (const Bound& bound : bounds) {
    SCOPED_TRACE(bound.name);
    CaptureDecoder decoder(bound.limits);
    std::string why;
    // The track, then the same again: the second passes the bound.
    EXPECT_TRUE(decoder.AddTrack(flux, why)) << why;
    EXPECT_EQ(decoder.AddTrack(flux, why), bound.added);
    EXPECT_EQ(why, bound.why);
    DecodedFlux out;
    ASSERT_TRUE(decoder.Finish("test", out, why)) << why;
    EXPECT_EQ(out.report.lines, bound.lines);
  }
}

} // namespace
} // namespace d88
