// Writes the fuzzers' seed images into a folder: a program disk, a user
// disk, both in one file, and truncated and damaged variants.
#include <cstdio>
#include <string>

#include "d88_builder.h"
#include "recognition.h"

namespace {

bool Write(const std::string& folder, const char* name, const Bytes& bytes) {
  const std::string path = folder + "/" + name;
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && written;
}

// Only the tracks that the scan and the recipes read: small seeds keep the
// fuzzer fast, and still lead it down every recipe.
TestDisk Sparse(const char* signature, uint8_t tag) {
  TestDisk disk = SignedDisk(signature, tag);
  for (int32_t track = 1; track < static_cast<int32_t>(disk.tracks.size()); ++track) {
    const bool read = track == 8 || track == 9 || (track >= 25 && track <= 30) || track >= 76;
    if (!read) {
      disk.tracks[static_cast<size_t>(track)].clear();
    }
  }
  disk.tracks.resize(81);
  return disk;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s FOLDER\n", argc > 0 ? argv[0] : "make_fuzz_seeds");
    return 1;
  }
  const std::string folder = argv[1];
  const char* program = ProgramDiskSignature;
  const char* user = UserDiskSignature;

  const Bytes programDisk = BuildDisk(Sparse(program, 1));
  const Bytes userDisk = BuildDisk(Sparse(user, 2));
  TestDisk shortFirst = Sparse(program, 3);
  SectorAt(shortFirst, 0, 1).data.resize(8);
  TestDisk zeroCount = Sparse(user, 4);
  for (TestSector& sector : zeroCount.tracks[76]) {
    sector.countField = 0;
  }
  TestDisk sameTrack = Sparse(program, 5);
  for (int32_t track = 1; track < 164; ++track) {
    sameTrack.trackOffsetFields[track] = 688;
  }

  bool ok =
      Write(folder, "program.d88", programDisk) && Write(folder, "user.d88", userDisk) &&
      Write(folder, "user-then-program.d88", Concat({userDisk, programDisk})) &&
      Write(folder, "program-cut.d88", Bytes(programDisk.begin(), programDisk.begin() + 30000)) &&
      Write(folder, "user-cut.d88", Bytes(userDisk.begin(), userDisk.end() - 2000)) &&
      Write(folder, "unknown.d88", BuildDisk(FormattedDisk(4, 6))) &&
      Write(folder, "short-first-sector.d88", BuildImage({Sparse(program, 7), shortFirst})) &&
      Write(folder, "zero-count.d88", BuildDisk(zeroCount)) &&
      Write(folder, "same-track.d88", BuildDisk(sameTrack)) &&
      Write(folder, "header-only.d88", Bytes(688, 0));
  return ok ? 0 : 1;
}
