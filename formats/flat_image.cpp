// Flat sector images (.2d .2dd .2hd .hdm .xdf .img .ima .dsk): every
// sector's data one after the other, cylinder by cylinder, side 0 before
// side 1, R 1 first, with nothing else in the file. Only the size tells the
// geometry, so a file is one of them by its size and name; a user with
// another geometry gives it. The file keeps no IDs and no read status: the
// decoder gives C = cylinder, H = side, R 1..sectors and normal statuses,
// MFM, which is what a formatted disk of that geometry holds.
//
// Described as the data after an FDI file's header, "a raw dd-style image
// of the disk", in Just Solve the File Format Problem, "Anex86 PC98 floppy
// image": http://fileformats.archiveteam.org/wiki/Anex86_PC98_floppy_image;
// the sizes are those of the usual formats of each media type.

#include "decoders.h"

namespace d88 {

namespace {

struct KnownSize {
  int64_t size;
  FlatGeometry geometry;
};

constexpr KnownSize kKnownSizes[] = {
    {327680, {40, 2, 16, 256}},  // 2D
    {655360, {80, 2, 16, 256}},  // 2DD
    {1261568, {77, 2, 8, 1024}}, // 2HD
    {368640, {40, 2, 9, 512}},   // 360 KB
    {737280, {80, 2, 9, 512}},   // 720 KB
    {1228800, {80, 2, 15, 512}}, // 1.2 MB
    {1474560, {80, 2, 18, 512}}, // 1.44 MB
};

const char* const kFlatExtensions[] = {"2d", "2dd", "2hd", "hdm", "xdf", "img", "ima", "dsk"};
const char* const kD88Extensions[] = {"d88", "d77", "d68", "d98", "88d", "1dd"};

template <size_t count> bool IsOneOf(const char* extension, const char* const (&list)[count]) {
  for (const char* wanted : list) {
    if (ExtensionIs(extension, wanted)) {
      return true;
    }
  }
  return false;
}

// A number of up to nine decimal digits, as ParseGeometry reads it.
bool ReadNumber(const char*& p, int32_t& value) {
  int32_t digits = 0;
  value = 0;
  while (*p >= '0' && *p <= '9' && digits < 9) {
    value = value * 10 + (*p - '0');
    ++p;
    ++digits;
  }
  return digits > 0 && !(*p >= '0' && *p <= '9');
}

} // namespace

bool GeometryOfSize(int64_t size, FlatGeometry& geometry) {
  for (const KnownSize& known : kKnownSizes) {
    if (known.size == size) {
      geometry = known.geometry;
      return true;
    }
  }
  return false;
}

bool ParseGeometry(const char* text, FlatGeometry& geometry, std::string& why) {
  const char* p = text == nullptr ? "" : text;
  int32_t fields[4] = {};
  for (int32_t i = 0; i < 4; ++i) {
    const char end = i == 3 ? '\0' : ',';
    if (!ReadNumber(p, fields[i]) || *p != end) {
      why = "a geometry is four numbers, CYLINDERS,SIDES,SECTORS,BYTES, as 40,2,16,256";
      return false;
    }
    if (i < 3) {
      ++p;
    }
  }
  const FlatGeometry parsed{fields[0], fields[1], fields[2], fields[3]};
  if (!CheckGeometry(parsed, why)) {
    return false;
  }
  geometry = parsed;
  return true;
}

bool LooksLikeFlat(const uint8_t*, size_t, int64_t fileSize, const char* extension) {
  FlatGeometry geometry;
  return GeometryOfSize(fileSize, geometry) &&
         (IsOneOf(extension, kFlatExtensions) || !IsOneOf(extension, kD88Extensions));
}

bool DecodeFlat(const uint8_t* bytes, size_t size, const FlatGeometry* given, DecodedImage& out,
                std::string& why) {
  FlatGeometry geometry;
  if (given != nullptr) {
    if (!CheckGeometry(*given, why)) {
      return false;
    }
    geometry = *given;
  } else if (!GeometryOfSize(static_cast<int64_t>(size), geometry)) {
    why = "a flat image of " + std::to_string(size) +
          " bytes is of no size whose geometry is known: give its geometry";
    return false;
  }
  const int64_t trackBytes = int64_t{geometry.sectors} * geometry.bytes;
  const int64_t expected = trackBytes * geometry.sides * geometry.cylinders;
  if (static_cast<int64_t>(size) != expected) {
    why = "the file holds " + std::to_string(size) + " bytes; a flat image of " +
          std::to_string(geometry.cylinders) + " cylinders, " + std::to_string(geometry.sides) +
          " sides, " + std::to_string(geometry.sectors) + " sectors of " +
          std::to_string(geometry.bytes) + " bytes holds " + std::to_string(expected);
    return false;
  }
  DiskRecord disk;
  disk.mediaType = MediaOfGeometry(geometry.cylinders, geometry.sectors, geometry.bytes);
  SectorImageTracks(geometry, bytes, disk);
  return FinishImage(disk, std::string(MediaName(disk.mediaType)) + " sector image, no read status",
                     false, out, why);
}

} // namespace d88
