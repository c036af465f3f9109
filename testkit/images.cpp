// The demo's image, the fuzzers' seeds and the page's test images.
#include "images.h"

#include <algorithm>

#include "format_writers.h"

namespace d88 {

namespace {

// Only the tracks that the scan and the recipes read, up to track 80.
TestDisk Sparse(const char* signature, uint8_t tag) {
  TestDisk disk = SignedDiskTracksRead(signature, tag);
  disk.tracks.resize(81);
  return disk;
}

// A few tracks of a worn disk: an FM track, a data error, deleted data, a
// sector of one value, an ID not the track's own.
TestDisk WornDisk() {
  TestDisk disk = FormattedDisk(4, 9);
  for (TestSector& sector : disk.tracks[0]) {
    sector.density = 0x40;
    sector.n = 0;
    sector.data.resize(128);
  }
  SectorAt(disk, 1, 5).status = 0xB0;
  SectorAt(disk, 2, 2).deleted = 0x10;
  SectorAt(disk, 2, 2).status = 0x10;
  SectorAt(disk, 2, 7).data.assign(256, 0xE5);
  SectorAt(disk, 3, 1).c = 0x21;
  return disk;
}

} // namespace

std::vector<NamedImage> DemoImages() {
  TestDisk disk = SignedDisk(kProgramSignature, 0x44, 160);
  disk.name = "DEMO PROGRAM";
  return {{"demo.d88", BuildDisk(disk)}};
}

std::vector<NamedImage> FuzzSeedImages() {
  const Bytes programDisk = BuildDisk(Sparse(kProgramSignature, 1));
  const Bytes userDisk = BuildDisk(Sparse(kUserSignature, 2));
  TestDisk shortFirst = Sparse(kProgramSignature, 3);
  SectorAt(shortFirst, 0, 1).data.resize(8);
  TestDisk zeroCount = Sparse(kUserSignature, 4);
  for (TestSector& sector : zeroCount.tracks[76]) {
    sector.countField = 0;
  }
  TestDisk sameTrack = Sparse(kProgramSignature, 5);
  for (int32_t track = 1; track < 164; ++track) {
    sameTrack.trackOffsetFields[track] = 688;
  }
  return {
      {"program.d88", programDisk},
      {"user.d88", userDisk},
      {"user-then-program.d88", Concat({userDisk, programDisk})},
      {"program-cut.d88", Bytes(programDisk.begin(), programDisk.begin() + 30000)},
      {"user-cut.d88", Bytes(userDisk.begin(), userDisk.end() - 2000)},
      {"unknown.d88", BuildDisk(FormattedDisk(4, 6))},
      {"short-first-sector.d88", BuildImage({Sparse(kProgramSignature, 7), shortFirst})},
      {"zero-count.d88", BuildDisk(zeroCount)},
      {"same-track.d88", BuildDisk(sameTrack)},
      {"header-only.d88", Bytes(688, 0)},
  };
}

std::vector<NamedImage> FormatSeedImages() {
  ImdOptions unreadable;
  unreadable.unreadable = {{1, 2, 17}, {3, 0, 18}};
  ImdOptions maps;
  maps.maps = true;
  maps.compress = false;
  const TestDisk worn = WornDisk();
  TestDisk dimDisk = SectorImageDisk({77, 2, 8, 1024}, 0x20, 1);
  dimDisk.tracks.resize(3);
  dimDisk.tracks[1].clear();
  const ImageGeometry small{3, 2, 4, 128};
  const TestDisk smallDisk = SectorImageDisk(small, 0x00, 2);
  const Bytes d88 = BuildDisk(FormattedDisk(4, 3));
  return {
      {"worn.imd", WriteImd(worn, unreadable)},
      {"maps.imd", WriteImd(worn, maps)},
      {"fast.imd", WriteImd(SectorImageDisk({2, 2, 8, 1024}, 0x20, 4),
                            ImdOptions{"fast", true, false, 500, {}})},
      {"sparse.dim", WriteDim(dimDisk, 0x00)},
      {"small.fdi", WriteFdi(smallDisk, small, 0x50, 32)},
      {"padded.fdi", WriteFdi(smallDisk, small, 0x00, 256)},
      {"small.2d", WriteSectorImage(smallDisk)},
      {"short-header.d88", WithShortHeader(d88)},
      {"size-entries.d88", WithSizeEntries(d88)},
  };
}

std::vector<NamedImage> WebImages() {
  const TestDisk program = SignedDisk(kProgramSignature, 1);
  const TestDisk user = SignedDisk(kUserSignature, 2);

  const Bytes whole = BuildDisk(program);
  // The image ends inside the MA run, 3 sectors into track 27.
  const Bytes truncated(whole.begin(),
                        whole.begin() + static_cast<long>(TrackOffsetField(whole, 27) + 3 * 272));
  TestDisk worn = program;
  SectorAt(worn, 26, 8).status = 0xB0; // a data CRC error in MA004
  SectorAt(worn, 80, 2).status = 0xC0; // no data, in MB001
  SectorAt(worn, 3, 5).deleted = 0x10; // a deleted mark outside the files
  TestDisk track80 = program;
  track80.tracks[80].clear();
  // Disks whose tracks hold their sectors from R 16 down: long lines in a
  // listing, which its bounds stop before the 64th disk.
  TestDisk reversed = FormattedDisk(84, 5);
  for (TestTrack& track : reversed.tracks) {
    std::reverse(track.begin(), track.end());
  }
  std::vector<TestDisk> sixtyFour(63, reversed);
  sixtyFour.push_back(program);
  // Track 26 lacks its sector R 8, in MA004.
  TestDisk missing = program;
  TestTrack& track26 = missing.tracks[26];
  track26.erase(std::find_if(track26.begin(), track26.end(),
                             [](const TestSector& sector) { return sector.r == 8; }));
  // 97 MB: 63 disks of 1,024-byte sectors, then the program disk.
  std::vector<TestDisk> bigSixtyFour;
  for (int i = 0; i < 63; ++i) {
    bigSixtyFour.push_back(LargestDumpedDisk(static_cast<uint8_t>(10 + i)));
  }
  bigSixtyFour.push_back(program);
  TestDisk dumps[3] = {program, program, program};
  SectorAt(dumps[0], 26, 8).status = 0xB0;
  SectorAt(dumps[0], 26, 8).data[3] ^= 0xFF;
  SectorAt(dumps[1], 9, 3).status = 0xA0;
  SectorAt(dumps[2], 80, 2).status = 0xC0;
  SectorAt(dumps[2], 80, 2).data.assign(256, 0);
  Bytes text;
  for (int i = 0; i < 200; ++i) {
    for (const char ch : std::string("This is a text file, not a disk image.\n")) {
      text.push_back(static_cast<uint8_t>(ch));
    }
  }
  return {
      {"program.d88", whole},
      {"user.d88", BuildDisk(user)},
      {"multi.d88", BuildImage({FormattedDisk(84, 3), user, program})},
      {"truncated.d88", truncated},
      {"worn.d88", BuildDisk(worn)},
      {"noknown.d88", BuildDisk(FormattedDisk(84, 4))},
      {"track80.d88", BuildDisk(track80)},
      {"notd88.bin", text},
      {"disk64.d88", BuildImage(sixtyFour)},
      {"dump1.d88", BuildDisk(dumps[0])},
      {"dump2.d88", BuildDisk(dumps[1])},
      {"dump3.d88", BuildDisk(dumps[2])},
      {"missing.d88", BuildDisk(missing)},
      {"big64.d88", BuildImage(bigSixtyFour)},
  };
}

} // namespace d88
