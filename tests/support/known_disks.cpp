// What the known disks give, as the tests expect it.
#include "known_disks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace d88 {

namespace {
// を認識しました, as Shift_JIS bytes.
const std::string kRecognised = "\x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd.\n";
} // namespace
const std::string kProgramLine = "PROGRAM DISK" + kRecognised;
const std::string kUserLine = "COURSE DATA DISK(USER DISK)" + kRecognised;
const std::string kOpenFailed = "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81\x5b\x83\x76"
                                "\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1.\n";

std::string NotAnImage(const std::string& path, size_t size, const std::string& why,
                       const std::string& outcome) {
  return path + ": " + std::to_string(size) + " bytes, not a disk image the programs read" +
         (outcome.empty() ? "" : ", so " + outcome) + ": " + why +
         ". They read D88 (.d88 .d77 .d68 .d98 .88d .1dd), ImageDisk IMD, X68000 DIM, PC-98 FDI, "
         "flat sector images (.2d .2dd .2hd .hdm .xdf .img .ima .dsk) of 327,680, 655,360, "
         "1,261,568, 368,640, 737,280, 1,228,800 or 1,474,560 bytes or of a geometry given, and "
         "flux captures (SCP, HFE, KryoFlux stream files).";
}

std::string Numbered(const char* prefix, int number) {
  char name[16];
  std::snprintf(name, sizeof name, "%s%03d", prefix, number);
  return name;
}

void AddPieces(Files& files, const Bytes& run, const char* prefix, int first, int count,
               size_t length) {
  for (int j = 0; j < count; ++j) {
    const auto start = run.begin() + static_cast<long>(length * static_cast<size_t>(j));
    files[Numbered(prefix, first + j)] = Bytes(start, start + static_cast<long>(length));
  }
}

void SetMaRun(Files& files, const Bytes& read) {
  AddPieces(files, Concat({read, Bytes(13 * 1792 - read.size(), 0)}), "MA", 1, 13, 1792);
}

std::string Shortfall(const std::string& name, int read, int length, const std::string& why) {
  return name + ": only " + std::to_string(read) + " of " + std::to_string(length) +
         " bytes could be read from the image" + why + "; the rest is zeros\n";
}

std::string ShortMaFiles(int first, int read, const std::string& why) {
  std::string lines = Shortfall(Numbered("MA", first), read, 1792, why);
  for (int number = first + 1; number <= 13; ++number) {
    lines += Shortfall(Numbered("MA", number), 0, 1792, why);
  }
  return lines;
}

Files ProgramDiskFiles(const TestDisk& disk) {
  Files files;
  files["ZARERU"] = Concat({SectorData(disk, 8, 9, 16), SectorData(disk, 9, 1, 16)});
  Bytes ma;
  for (int track = 25; track <= 29; ++track) {
    ma = Concat({ma, SectorData(disk, track, 1, 16)});
  }
  ma = Concat({ma, SectorData(disk, 30, 1, 11)});
  AddPieces(files, ma, "MA", 1, 13, 1792);
  files["MB001"] = Concat({SectorData(disk, 79, 12, 16), SectorData(disk, 80, 1, 2)});
  return files;
}

Files UserDiskFiles(const TestDisk& disk) {
  Bytes mb;
  for (int track = 76; track <= 79; ++track) {
    mb = Concat({mb, SectorData(disk, track, 1, 16)});
  }
  Files files;
  AddPieces(files, mb, "MB", 2, 12, 1280);
  return files;
}

std::string FileLines(const std::string& verb, const std::vector<std::string>& names) {
  std::string lines;
  for (const std::string& name : names) {
    lines += verb + " ... " + name + "\n";
  }
  return lines;
}

std::string CuttingLines(const std::vector<std::string>& names) {
  return FileLines("cutting", names);
}

const std::vector<std::string> kProgramOrder = {"ZARERU", "MA001", "MA002", "MA003", "MA004",
                                                "MA005",  "MA006", "MA007", "MA008", "MA009",
                                                "MA010",  "MA011", "MA012", "MA013", "MB001"};
const std::string kProgramOutput = kProgramLine + CuttingLines(kProgramOrder);

std::vector<std::string> UserOrder() {
  std::vector<std::string> names;
  for (int number = 2; number <= 13; ++number) {
    names.push_back(Numbered("MB", number));
  }
  return names;
}
const std::string kUserOutput = kUserLine + CuttingLines(UserOrder());

size_t DataAt(const Bytes& disk, int32_t track, int32_t r) {
  return TrackOffsetField(disk, track) + static_cast<size_t>(r - 1) * (16 + 256) + 16;
}

TestDisk AliasedProgramDisk() {
  TestDisk disk = SignedDisk(kProgramSignature, 1);
  const uint8_t planted[16] = {5, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0};
  std::copy(std::begin(planted), std::end(planted), SectorAt(disk, 8, 9).data.begin());
  disk.trackOffsetFields[10] = static_cast<uint32_t>(DataAt(BuildDisk(disk), 8, 9));
  return disk;
}

Files FilesIn(const fs::path& folder) {
  Files files;
  for (const std::string& name : FileNames(folder)) {
    files[name] = ReadBytes(folder / name);
  }
  return files;
}

void WriteFiles(const fs::path& folder, const Files& files) {
  for (const auto& [name, bytes] : files) {
    WriteBytes(folder / name, bytes);
  }
}

Files Snapshot(const fs::path& folder) {
  Files entries;
  for (const std::string& name : FileNames(folder)) {
    entries[name] =
        fs::is_directory(folder / name) ? ToBytes("<folder>") : ReadBytes(folder / name);
  }
  return entries;
}

void ExpectFolderHolds(const fs::path& folder, const Files& expected) {
  const Files actual = FilesIn(folder);
  std::vector<std::string> expectedNames, actualNames;
  for (const auto& entry : expected) {
    expectedNames.push_back(entry.first);
  }
  for (const auto& entry : actual) {
    actualNames.push_back(entry.first);
  }
  ASSERT_EQ(expectedNames, actualNames);
  for (const auto& [name, bytes] : expected) {
    EXPECT_TRUE(SameBytes(bytes, actual.at(name))) << name;
  }
}

std::string CantOpen(const std::string& program, const std::string& path, int error) {
  return kOpenFailed + program + ": can't open " + path + ": " + std::strerror(error) + "\n";
}

std::string CantRead(const std::string& program, const std::string& path, int error) {
  return kOpenFailed + program + ": can't read " + path + ": " + std::strerror(error) + "\n";
}

TestDisk DamagedSixTrackDisk() {
  TestDisk disk = FormattedDisk(6, 1);
  disk.name = "\x83\x65\x83\x58\x83\x67\x01X"; // Shift_JIS, then a control byte
  disk.mediaType = 0x30;
  SectorAt(disk, 0, 1).data.resize(10);
  for (TestSector& sector : disk.tracks[2]) {
    sector.countField = 0;
  }
  disk.tracks[3].clear();
  SectorAt(disk, 1, 5).countField = 0;
  disk.trackOffsetFields[4] = 0x7FFFFFFF;
  return disk;
}

Bytes CutInsideTrack5(const Bytes& whole) {
  const size_t cut = TrackOffsetField(whole, 5) + 2 * (16 + 256) + 16 + 100;
  return Bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
}

TestDisk OddDisk() {
  TestDisk odd;
  odd.name = "ODD";
  odd.mediaType = 0x30;
  odd.tracks.resize(8);
  odd.tracks[7] = {
      {3, 1, 9, 2, Bytes(512, 1)}, {3, 1, 1, 2, Bytes(512, 2)}, {3, 1, 2, 2, Bytes(512, 3)}};
  return odd;
}

} // namespace d88
