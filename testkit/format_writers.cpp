// Writers of the other image formats, for the tests: each after its public
// description (ImageDisk's IMD.TXT, section 6; pc98.org's "DIM File
// Format"; Just Solve the File Format Problem's "Anex86 PC98 floppy
// image"), with the test's own little-endian helpers.
#include "format_writers.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace d88 {

namespace {

uint32_t GetLe32(const Bytes& in, size_t at) {
  return static_cast<uint32_t>(in.at(at) | in.at(at + 1) << 8 | in.at(at + 2) << 16) |
         static_cast<uint32_t>(in.at(at + 3)) << 24;
}

uint8_t SizeCodeOf(int32_t bytes) {
  for (uint8_t n = 0; n <= 8; ++n) {
    if ((128 << n) == bytes) {
      return n;
    }
  }
  throw std::invalid_argument("a sector size is a power of two from 128 to 32,768");
}

// The IMD mode of a track at `rate` kbps, FM or MFM.
uint8_t ImdMode(int32_t rate, bool fm) {
  const uint8_t byRate = rate == 500 ? 0 : rate == 300 ? 1 : rate == 250 ? 2 : 0xFF;
  if (byRate == 0xFF) {
    throw std::invalid_argument("an IMD track is at 250, 300 or 500 kbps");
  }
  return static_cast<uint8_t>(fm ? byRate : byRate + 3);
}

// The type byte of a sector's IMD data record.
uint8_t ImdRecordType(const TestSector& sector, bool compressed) {
  const bool error = sector.status == 0xB0;
  const bool deleted = sector.deleted == 0x10;
  const uint8_t expected = error ? 0xB0 : deleted ? 0x10 : 0x00;
  if (sector.status != expected || (sector.deleted != 0 && !deleted)) {
    throw std::invalid_argument("an IMD record holds no such status or deleted mark");
  }
  return static_cast<uint8_t>(1 + (compressed ? 1 : 0) + (deleted ? 2 : 0) + (error ? 4 : 0));
}

bool OneValue(const Bytes& data) {
  return !data.empty() &&
         std::all_of(data.begin(), data.end(), [&](uint8_t b) { return b == data.front(); });
}

} // namespace

TestDisk SectorImageDisk(const ImageGeometry& geometry, uint8_t mediaType, uint8_t diskTag) {
  TestDisk disk;
  disk.mediaType = mediaType;
  disk.tracks.resize(static_cast<size_t>(2 * geometry.cylinders - (geometry.sides == 1 ? 1 : 0)));
  for (int32_t c = 0; c < geometry.cylinders; ++c) {
    for (int32_t h = 0; h < geometry.sides; ++h) {
      const int32_t t = 2 * c + h;
      for (int32_t r = 1; r <= geometry.sectors; ++r) {
        TestSector sector;
        sector.c = static_cast<uint8_t>(c);
        sector.h = static_cast<uint8_t>(h);
        sector.r = static_cast<uint8_t>(r);
        sector.n = SizeCodeOf(geometry.bytes);
        sector.data = SectorFill(diskTag, t, r, geometry.bytes);
        disk.tracks[static_cast<size_t>(t)].push_back(sector);
      }
    }
  }
  return disk;
}

Bytes WriteSectorImage(const TestDisk& disk) {
  Bytes out;
  for (const TestTrack& track : disk.tracks) {
    for (const TestSector& sector : track) {
      out.insert(out.end(), sector.data.begin(), sector.data.end());
    }
  }
  return out;
}

Bytes WriteFdi(const TestDisk& disk, const ImageGeometry& geometry, uint32_t fddType,
               uint32_t headerSize) {
  const Bytes data = WriteSectorImage(disk);
  Bytes out(std::max<uint32_t>(headerSize, 32), 0);
  PutLe32(out, 0x04, fddType);
  PutLe32(out, 0x08, headerSize);
  PutLe32(out, 0x0C, static_cast<uint32_t>(data.size()));
  PutLe32(out, 0x10, static_cast<uint32_t>(geometry.bytes));
  PutLe32(out, 0x14, static_cast<uint32_t>(geometry.sectors));
  PutLe32(out, 0x18, static_cast<uint32_t>(geometry.sides));
  PutLe32(out, 0x1C, static_cast<uint32_t>(geometry.cylinders));
  out.resize(headerSize);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes WriteDim(const TestDisk& disk, uint8_t mediaType) {
  if (disk.tracks.size() > 0xAA) {
    throw std::invalid_argument("a DIM header has 170 track flags");
  }
  Bytes out(256, 0);
  out[0] = mediaType;
  for (size_t t = 0; t < disk.tracks.size(); ++t) {
    out[1 + t] = disk.tracks[t].empty() ? 0 : 1;
  }
  std::memcpy(out.data() + 0xAB, "DIFC HEADER  ", 13);
  const Bytes data = WriteSectorImage(disk);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes WriteImd(const TestDisk& disk, const ImdOptions& options) {
  const std::string header = "IMD 1.18: 24/12/2026 12:00:00\r\n" + options.comment + "\x1A";
  Bytes out(header.begin(), header.end());
  for (size_t t = 0; t < disk.tracks.size(); ++t) {
    const TestTrack& sectors = disk.tracks[t];
    std::vector<const ImdUnreadable*> unreadable;
    for (const ImdUnreadable& u : options.unreadable) {
      if (u.track == static_cast<int32_t>(t)) {
        unreadable.push_back(&u);
      }
    }
    if (sectors.empty() && unreadable.empty()) {
      continue;
    }
    const uint8_t cylinder = static_cast<uint8_t>(t / 2), head = static_cast<uint8_t>(t % 2);
    const uint8_t sizeCode =
        sectors.empty() ? 1 : SizeCodeOf(static_cast<int32_t>(sectors.front().data.size()));
    const bool fm = !sectors.empty() && sectors.front().density == 0x40;
    // The records in track order: a sector, or an unreadable one (null).
    std::vector<const TestSector*> records;
    std::vector<uint8_t> numbering, cylinders, heads;
    bool maps = options.maps;
    auto addUnreadableAt = [&](int32_t position) {
      for (const ImdUnreadable* u : unreadable) {
        if (u->position == position) {
          records.push_back(nullptr);
          numbering.push_back(u->r);
          cylinders.push_back(cylinder);
          heads.push_back(head);
        }
      }
    };
    for (size_t i = 0; i < sectors.size(); ++i) {
      addUnreadableAt(static_cast<int32_t>(i));
      const TestSector& sector = sectors[i];
      if (SizeCodeOf(static_cast<int32_t>(sector.data.size())) != sizeCode ||
          sector.n != sizeCode || (sector.density == 0x40) != fm) {
        throw std::invalid_argument("an IMD track has one sector size and one mode");
      }
      records.push_back(&sector);
      numbering.push_back(sector.r);
      cylinders.push_back(sector.c);
      heads.push_back(sector.h);
      maps = maps || sector.c != cylinder || sector.h != head;
    }
    addUnreadableAt(static_cast<int32_t>(sectors.size()));
    if (records.size() > 255) {
      throw std::invalid_argument("an IMD track has at most 255 sectors");
    }
    out.push_back(ImdMode(options.rate, fm));
    out.push_back(cylinder);
    out.push_back(static_cast<uint8_t>(head | (maps ? 0xC0 : 0x00)));
    out.push_back(static_cast<uint8_t>(records.size()));
    out.push_back(sizeCode);
    out.insert(out.end(), numbering.begin(), numbering.end());
    if (maps) {
      out.insert(out.end(), cylinders.begin(), cylinders.end());
      out.insert(out.end(), heads.begin(), heads.end());
    }
    for (const TestSector* sector : records) {
      if (sector == nullptr) {
        out.push_back(0);
        continue;
      }
      const bool compressed = options.compress && OneValue(sector->data);
      out.push_back(ImdRecordType(*sector, compressed));
      if (compressed) {
        out.push_back(sector->data.front());
      } else {
        out.insert(out.end(), sector->data.begin(), sector->data.end());
      }
    }
  }
  return out;
}

Bytes WithShortHeader(const Bytes& d88Disk) {
  constexpr size_t kShort = 0x2A0, kFull = 0x2B0;
  for (size_t t = 160; t < 164; ++t) {
    if (GetLe32(d88Disk, 0x20 + 4 * t) != 0) {
      throw std::invalid_argument("a 672-byte header has no entries for tracks 160 to 163");
    }
  }
  Bytes out = d88Disk;
  out.erase(out.begin() + kShort, out.begin() + kFull);
  PutLe32(out, 0x1C, GetLe32(d88Disk, 0x1C) - 16);
  for (size_t t = 0; t < 160; ++t) {
    const uint32_t entry = GetLe32(d88Disk, 0x20 + 4 * t);
    PutLe32(out, 0x20 + 4 * t, entry == 0 ? 0 : entry - 16);
  }
  return out;
}

Bytes WithSizeEntries(const Bytes& d88Disk) {
  Bytes out = d88Disk;
  const uint32_t size = GetLe32(d88Disk, 0x1C);
  // A 672-byte header's table ends where its first track starts.
  uint32_t firstTrack = 0;
  for (size_t t = 0; t < 160; ++t) {
    const uint32_t entry = GetLe32(d88Disk, 0x20 + 4 * t);
    if (entry != 0 && (firstTrack == 0 || entry < firstTrack)) {
      firstTrack = entry;
    }
  }
  const size_t entries = firstTrack == 0x2A0 ? 160 : 164;
  for (size_t t = 0; t < entries; ++t) {
    if (GetLe32(out, 0x20 + 4 * t) == 0) {
      PutLe32(out, 0x20 + 4 * t, size);
    }
  }
  return out;
}

} // namespace d88
