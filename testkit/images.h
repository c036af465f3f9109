// The sets of images the project hands to its programs outside the unit
// tests: the demo's, the fuzzers' seeds, and the page's tests'. Each is
// made in code, and none holds anything of any real software.
#pragma once

#include <string>
#include <vector>

#include "d88_builder.h"

namespace d88 {

struct NamedImage {
  std::string name;
  Bytes bytes;
};

// demo.d88: a formatted 2DD program disk of 160 tracks whose every sector
// but the first is filler that tells its track and sector number.
std::vector<NamedImage> DemoImages();

// A program disk, a user disk, both in one file, and truncated and
// damaged variants, with only the tracks the programs read: small seeds
// keep the fuzzer fast, and still lead it down every recipe.
std::vector<NamedImage> FuzzSeedImages();

// The seeds of the fuzzer of the other formats: each format the decoders
// read, small, whole and damaged, as the test kit writes them.
std::vector<NamedImage> FormatSeedImages();

// The seeds of the fuzzer of flux captures (in the flux test kit).
std::vector<NamedImage> FluxSeedImages();

// One image of each kind of run, handed to the page and to the native
// programs alike: program.d88, user.d88, multi.d88, truncated.d88,
// worn.d88, noknown.d88, track80.d88 (MB001's track 80 absent),
// notd88.bin, disk64.d88 (64 disks, the program disk the last), and
// dump1.d88 to dump3.d88 (three dumps of one program disk, each worn in
// other places).
std::vector<NamedImage> WebImages();

// The page's captures, beside the web set (in the flux test kit): a
// program disk with only the tracks d88cut reads, MA004's R 8 bad in every
// revolution and MA005's R 3 on track 27 bad in the first, as
// program.scp, program.hfe, program-v3.hfe and the KryoFlux stream set
// kryoflux/trackCC.H.raw.
std::vector<NamedImage> WebCaptures();

// The page's benchmark's capture: 2dd.scp, three revolutions of an
// 80-cylinder two-sided 2DD disk (in the flux test kit).
std::vector<NamedImage> FluxBenchImages();

} // namespace d88
