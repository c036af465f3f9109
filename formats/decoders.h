// What the decoders of the formats share, and each format's two functions:
// whether a file's first bytes look like it, and its decoding into a D88
// image. formats.cpp picks among them with one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "d88_writer.h"
#include "formats.h"

namespace d88 {

// Every read a decoder makes of a file's bytes goes through one of these:
// it hands out bytes only while there are that many left.
class ByteReader {
public:
  ByteReader(const uint8_t* bytes, size_t size) : bytes(bytes), size(size) {}
  size_t Offset() const { return at; }
  size_t Left() const { return size - at; }
  // The next `count` bytes, or null with nothing taken when fewer are left.
  const uint8_t* Take(size_t count) {
    if (count > Left()) {
      return nullptr;
    }
    const uint8_t* taken = bytes + at;
    at += count;
    return taken;
  }

private:
  const uint8_t* bytes;
  size_t size;
  size_t at = 0;
};

// The file's name as DetectFormat's callers give it, down to its extension:
// the characters after the last '.' of its last path component, "" for none.
const char* ExtensionOf(const char* name);
// The extension, compared without regard to ASCII case.
bool ExtensionIs(const char* extension, const char* wanted);

// Each format, as the table in formats.cpp holds it. `head` holds the first
// bytes of a file of `fileSize` bytes (kDetectionBytes of them, fewer only
// when the file is shorter); `geometry` is only for a flat image.
bool LooksLikeD88(const uint8_t* head, size_t headSize, int64_t fileSize, const char* extension);
bool LooksLikeImd(const uint8_t* head, size_t headSize, int64_t fileSize, const char* extension);
bool LooksLikeDim(const uint8_t* head, size_t headSize, int64_t fileSize, const char* extension);
bool LooksLikeFdi(const uint8_t* head, size_t headSize, int64_t fileSize, const char* extension);
bool LooksLikeFlat(const uint8_t* head, size_t headSize, int64_t fileSize, const char* extension);
bool DecodeImd(const uint8_t* bytes, size_t size, const FlatGeometry* geometry, DecodedImage& out,
               std::string& why);
bool DecodeDim(const uint8_t* bytes, size_t size, const FlatGeometry* geometry, DecodedImage& out,
               std::string& why);
bool DecodeFdi(const uint8_t* bytes, size_t size, const FlatGeometry* geometry, DecodedImage& out,
               std::string& why);
bool DecodeFlat(const uint8_t* bytes, size_t size, const FlatGeometry* geometry, DecodedImage& out,
                std::string& why);

// What the decoders of sector images share.

// N with 128 << N == bytes, for 128 to 32,768 bytes; -1 for any other size.
int32_t SizeCode(int64_t bytes);
// False, with why, for a geometry outside what ParseGeometry takes.
bool CheckGeometry(const FlatGeometry& geometry, std::string& why);
// The D88 media type of a disk of this geometry, for formats that record none.
uint8_t MediaOfGeometry(int32_t cylinders, int32_t sectors, int32_t bytes);
// One track of a sector image: `sectors` sectors of `bytes` bytes each from
// `data`, with IDs C = `c`, H = `h`, R 1..sectors, every status normal, MFM.
TrackRecord SectorImageTrack(int32_t c, int32_t h, int32_t sectors, int32_t bytes,
                             const uint8_t* data);
// Every track of a flat image of `geometry` from `data`, cylinder by
// cylinder, side 0 first: its bytes were checked to be whole.
void SectorImageTracks(const FlatGeometry& geometry, const uint8_t* data, DiskRecord& disk);
// A whole decoded disk written into `out` as its only disk.
bool FinishImage(const DiskRecord& disk, const std::string& format, bool keepsReadStatus,
                 DecodedImage& out, std::string& why);

// Offsets, bytes and counts in messages, as "offset 0x1A3", "0x4A" and
// "65,471".
std::string OffsetText(size_t offset);
std::string HexByte(uint8_t value);
std::string Grouped(int64_t value);

} // namespace d88
