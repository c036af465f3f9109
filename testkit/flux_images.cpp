// The flux captures of make_images' sets: the page's (a program disk in
// each container the programs read, worn so that the page has revolutions
// to tell) and the page's benchmark's (a whole 2DD disk, three
// revolutions), all written by the flux test kit's encoder.
#include <string>

#include "flux_encoder.h"
#include "images.h"

namespace d88 {

namespace {

// A program disk with only the tracks d88cut reads: its capture stays a
// few megabytes. MA004's sector R 8 reads bad in every revolution, and
// MA005's R 3 on track 27 in the first only.
TestDisk WornProgramDisk(CaptureOptions& options) {
  TestDisk disk = SignedDiskTracksRead(kProgramSignature, 1);
  SectorAt(disk, 26, 8).status = 0xB0;
  options.weak.push_back({27, 3, {1}, 5, false});
  return disk;
}

} // namespace

std::vector<NamedImage> WebCaptures() {
  CaptureOptions options;
  const TestDisk disk = WornProgramDisk(options);
  std::vector<NamedImage> captures = {{"program.scp", ScpCapture(disk, options)},
                                      {"program.hfe", HfeCapture(disk, options, 1)},
                                      {"program-v3.hfe", HfeCapture(disk, options, 3)}};
  for (auto& [name, bytes] : KryoFluxCapture(disk, options)) {
    captures.push_back({"kryoflux/" + name, std::move(bytes)});
  }
  return captures;
}

std::vector<NamedImage> FluxBenchImages() {
  CaptureOptions options;
  options.revolutions = 3;
  return {{"2dd.scp", ScpCapture(FormattedDisk(160, 1), options)}};
}

} // namespace d88
