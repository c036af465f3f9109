// What the decoders share: geometries, media types, tracks of plain
// sectors, file names and offsets in words, and the last step of every
// decoding, the D88 image written.
#include <cstdio>

#include "decoders.h"

namespace d88 {

const char* ExtensionOf(const char* name) {
  if (name == nullptr) {
    return "";
  }
  const char* extension = "";
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      extension = ""; // a dot in a folder's name is no extension of the file
    } else if (*p == '.') {
      extension = p + 1;
    }
  }
  return extension;
}

bool ExtensionIs(const char* extension, const char* wanted) {
  size_t i = 0;
  for (; extension[i] != '\0' && wanted[i] != '\0'; ++i) {
    const unsigned char a = static_cast<unsigned char>(extension[i]);
    const unsigned char b = static_cast<unsigned char>(wanted[i]);
    // ASCII only: a name's other bytes are whatever the system gave.
    const unsigned char lowerA = (a >= 'A' && a <= 'Z') ? static_cast<unsigned char>(a + 32) : a;
    if (lowerA != b) {
      return false;
    }
  }
  return extension[i] == '\0' && wanted[i] == '\0';
}

int32_t SizeCode(int64_t bytes) {
  for (int32_t n = 0; n <= 8; ++n) {
    if (bytes == (int64_t{128} << n)) {
      return n;
    }
  }
  return -1;
}

bool CheckGeometry(const FlatGeometry& geometry, std::string& why) {
  // A D88 disk holds tracks 2C + H for C up to 81: 164 tracks.
  if (geometry.cylinders < 1 || geometry.cylinders > kTrackCount / 2) {
    why = "a geometry has 1 to 82 cylinders (a D88 disk holds 164 tracks), not " +
          std::to_string(geometry.cylinders);
    return false;
  }
  if (geometry.sides < 1 || geometry.sides > 2) {
    why = "a geometry has 1 or 2 sides, not " + std::to_string(geometry.sides);
    return false;
  }
  // R is one byte and counts from 1.
  if (geometry.sectors < 1 || geometry.sectors > 255) {
    why = "a geometry has 1 to 255 sectors a track, not " + std::to_string(geometry.sectors);
    return false;
  }
  if (SizeCode(geometry.bytes) < 0) {
    why =
        "a sector holds 128, 256, 512, ... or 32,768 bytes, not " + std::to_string(geometry.bytes);
    return false;
  }
  return true;
}

uint8_t MediaOfGeometry(int32_t cylinders, int32_t sectors, int32_t bytes) {
  // A double-density track holds 6,250 bytes of MFM at 250 kbps and 300
  // rpm, so a track of more data than that is high density; a 2D disk has
  // 40 cylinders (42 where a format uses its spare ones), a 2DD disk 80.
  const int64_t trackBytes = int64_t{sectors} * bytes;
  if (trackBytes > 6250) {
    return kMedia2HD;
  }
  return cylinders <= 42 ? kMedia2D : kMedia2DD;
}

TrackRecord SectorImageTrack(int32_t c, int32_t h, int32_t sectors, int32_t bytes,
                             const uint8_t* data) {
  TrackRecord track(static_cast<size_t>(sectors));
  for (int32_t i = 0; i < sectors; ++i) {
    SectorRecord& sector = track[static_cast<size_t>(i)];
    sector.c = static_cast<uint8_t>(c);
    sector.h = static_cast<uint8_t>(h);
    sector.r = static_cast<uint8_t>(i + 1);
    sector.n = static_cast<uint8_t>(SizeCode(bytes));
    const uint8_t* from = data + static_cast<size_t>(i) * static_cast<size_t>(bytes);
    sector.source = from;
    sector.sourceSize = static_cast<size_t>(bytes);
  }
  return track;
}

void SectorImageTracks(const FlatGeometry& geometry, const uint8_t* data, DiskRecord& disk) {
  disk.tracks.resize(static_cast<size_t>(2 * geometry.cylinders - (geometry.sides == 1 ? 1 : 0)));
  const size_t trackBytes = static_cast<size_t>(geometry.sectors) * geometry.bytes;
  for (int32_t c = 0; c < geometry.cylinders; ++c) {
    for (int32_t h = 0; h < geometry.sides; ++h) {
      disk.tracks[static_cast<size_t>(2 * c + h)] =
          SectorImageTrack(c, h, geometry.sectors, geometry.bytes, data);
      data += trackBytes;
    }
  }
}

bool FinishImage(const DiskRecord& disk, const std::string& format, bool keepsReadStatus,
                 DecodedImage& out, std::string& why) {
  // `out` is new: the decoders are called through DecodeImage alone.
  if (!AppendDisk(disk, out.d88, why)) {
    return false;
  }
  out.format = format;
  out.keepsReadStatus = keepsReadStatus;
  return true;
}

std::string OffsetText(size_t offset) {
  char text[32];
  std::snprintf(text, sizeof text, "offset 0x%llX", static_cast<unsigned long long>(offset));
  return text;
}

std::string Grouped(int64_t value) {
  std::string digits = std::to_string(value);
  for (int64_t at = static_cast<int64_t>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

std::string HexByte(uint8_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

} // namespace d88
