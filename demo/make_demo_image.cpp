// Writes a synthetic program-disk image for the demo: a formatted 2DD disk
// of 160 tracks whose first sector holds the program disk's signature at
// byte 1, and whose every other sector is filler that tells its track and
// sector number. It holds nothing of any real software.
#include <cstdio>

#include "d88_builder.h"
#include "recognition.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s OUTPUT.d88\n", argc > 0 ? argv[0] : "make_demo_image");
    return 1;
  }
  TestDisk disk = SignedDisk(ProgramDiskSignature, 0x44, 160);
  disk.name = "DEMO PROGRAM";

  const Bytes image = BuildDisk(disk);
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(image.data(), 1, image.size(), out) == image.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("wrote %s: %zu bytes, one program disk\n", argv[1], image.size());
  return 0;
}
