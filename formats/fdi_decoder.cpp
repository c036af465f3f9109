// PC-98 FDI images (from the Anex86 emulator): a header that gives its own
// size, then the disk's sectors one after the other, cylinder by cylinder,
// side 0 before side 1, R 1 first. The header's first 32 bytes are eight
// little-endian 32-bit fields:
//   0x00 0 (unused)          0x10 sector size in bytes
//   0x04 FDD type            0x14 sectors a track
//   0x08 header size (4,096) 0x18 sides
//   0x0C data size           0x1C cylinders
// and the rest of the header is padding. The FDD type names the media:
// 0x10 and 0x70 (also 0xF0) 640 KB 2DD, 0x30 (also 0xB0) 1.44 MB 2HD, 0x50
// (also 0xD0) 320 KB 2D, 0x90 1.2 MB 2HD; another type's media is taken
// from the geometry. The file keeps no IDs and no read status: the IDs are
// C = cylinder, H = side, R 1..sectors, every status normal, MFM.
//
// Described in Just Solve the File Format Problem, "Anex86 PC98 floppy
// image" (http://fileformats.archiveteam.org/wiki/Anex86_PC98_floppy_image),
// and read as MAME's pc98fdi_dsk.cpp (https://github.com/mamedev/mame,
// src/lib/formats/pc98fdi_dsk.cpp) does.
#include "decoders.h"

namespace d88 {

namespace {

constexpr size_t kFieldsSize = 32;

struct FdiHeader {
  uint32_t fddType, headerSize, dataSize, sectorSize, sectors, sides, cylinders;
};

FdiHeader ReadHeader(const uint8_t* bytes) {
  return {ReadLe32(bytes + 0x04), ReadLe32(bytes + 0x08), ReadLe32(bytes + 0x0C),
          ReadLe32(bytes + 0x10), ReadLe32(bytes + 0x14), ReadLe32(bytes + 0x18),
          ReadLe32(bytes + 0x1C)};
}

// sector size x sectors x sides x cylinders, or -1 once it passes `limit`
// (or when one of them is 0).
int64_t GeometryBytes(const FdiHeader& header, int64_t limit) {
  const uint32_t factors[] = {header.sectorSize, header.sectors, header.sides, header.cylinders};
  int64_t product = 1;
  for (const uint32_t factor : factors) {
    if (factor == 0 || product > limit / factor) {
      return -1;
    }
    product *= factor;
  }
  return product;
}

// Whether the header's sizes add up to the file's size.
bool SizesAgree(const FdiHeader& header, int64_t fileSize) {
  return header.headerSize >= kFieldsSize &&
         int64_t{header.headerSize} + header.dataSize == fileSize &&
         GeometryBytes(header, fileSize) == int64_t{header.dataSize};
}

uint8_t MediaOfFddType(uint32_t fddType, const FdiHeader& header) {
  switch (fddType) {
  case 0x10:
  case 0x70:
  case 0xF0:
    return kMedia2DD;
  case 0x30:
  case 0xB0:
  case 0x90:
    return kMedia2HD;
  case 0x50:
  case 0xD0:
    return kMedia2D;
  default:
    return MediaOfGeometry(static_cast<int32_t>(header.cylinders),
                           static_cast<int32_t>(header.sectors),
                           static_cast<int32_t>(header.sectorSize));
  }
}

std::string Field(const char* name, size_t offset, uint32_t value) {
  return std::string("the ") + name + " field at " + OffsetText(offset) + " holds " +
         std::to_string(value);
}

} // namespace

bool LooksLikeFdi(const uint8_t* head, size_t headSize, int64_t fileSize, const char*) {
  return headSize >= kFieldsSize && SizesAgree(ReadHeader(head), fileSize);
}

bool DecodeFdi(const uint8_t* bytes, size_t size, const FlatGeometry*, DecodedImage& out,
               std::string& why) {
  if (size < kFieldsSize) {
    why = "the file holds " + std::to_string(size) + " bytes, less than an FDI header's 32";
    return false;
  }
  const FdiHeader header = ReadHeader(bytes);
  if (header.headerSize < kFieldsSize || header.headerSize > size) {
    why = Field("header size", 0x08, header.headerSize) + ", not 32 to the file's " +
          std::to_string(size) + " bytes";
    return false;
  }
  if (int64_t{header.headerSize} + header.dataSize != static_cast<int64_t>(size)) {
    why = "the file holds " + std::to_string(size - header.headerSize) +
          " bytes after its header; " + Field("data size", 0x0C, header.dataSize);
    return false;
  }
  // Each field on its own first, so that a message names the one at fault.
  if (SizeCode(header.sectorSize) < 0) {
    why = Field("sector size", 0x10, header.sectorSize) + ", not 128, 256, ... or 32,768";
    return false;
  }
  if (header.sectors < 1 || header.sectors > 255) {
    why = Field("sectors", 0x14, header.sectors) + ", not 1 to 255";
    return false;
  }
  if (header.sides < 1 || header.sides > 2) {
    why = Field("sides", 0x18, header.sides) + ", not 1 or 2";
    return false;
  }
  if (header.cylinders < 1 || header.cylinders > static_cast<uint32_t>(kTrackCount / 2)) {
    why = Field("cylinders", 0x1C, header.cylinders) + ", not 1 to 82: a D88 disk holds 164 tracks";
    return false;
  }
  const int64_t geometryBytes = GeometryBytes(header, static_cast<int64_t>(size));
  if (geometryBytes != int64_t{header.dataSize}) {
    why = Field("data size", 0x0C, header.dataSize) + ", not " + std::to_string(header.sectorSize) +
          " x " + std::to_string(header.sectors) + " x " + std::to_string(header.sides) + " x " +
          std::to_string(header.cylinders) +
          ", the sector size x sectors x sides x cylinders at 0x10 to 0x1C";
    return false;
  }
  const FlatGeometry geometry{
      static_cast<int32_t>(header.cylinders), static_cast<int32_t>(header.sides),
      static_cast<int32_t>(header.sectors), static_cast<int32_t>(header.sectorSize)};
  DiskRecord disk;
  disk.mediaType = MediaOfFddType(header.fddType, header);
  SectorImageTracks(geometry, bytes + header.headerSize, disk);
  return FinishImage(disk, "FDI", false, out, why);
}

} // namespace d88
