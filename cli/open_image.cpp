// Opening the image every program is given, in any of the formats the
// programs read, and the words for an image that can't be opened or read.
#include "open_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "d88_check.h"
#include "files.h"
#include "flux.h"

namespace d88 {

namespace {

// A sector image of one disk is a few megabytes at most: a larger file of
// such a format is read no further than this.
constexpr int64_t kMostDecodedFileBytes = int64_t{64} << 20;

// Reads the whole of the open image, which is `size` bytes long, into
// `bytes`: false when a read fails (ReadErrors() tells) or the file is not
// of its size, or larger than any sector image.
bool ReadWhole(D88Image& image, int64_t size, std::unique_ptr<uint8_t[]>& bytes) {
  if (size < 0 || size > kMostDecodedFileBytes) {
    return false;
  }
  // Not cleared first: every byte of it is read, or it is not used.
  bytes.reset(new uint8_t[static_cast<size_t>(size)]);
  int64_t at = 0;
  int32_t got = 0;
  while (at < size &&
         (got = image.ReadInOrder(bytes.get() + at,
                                  static_cast<int32_t>(std::min<int64_t>(size - at, 1 << 20)),
                                  at == 0)) > 0) {
    at += got;
  }
  return at == size && image.ReadErrors() == 0;
}

} // namespace

const char* ReadFailureText(int error) {
  if (error == kWalkBudgetSpent) {
    return "walking its tracks takes more work than any dumped disk needs";
  }
  return error != 0 ? std::strerror(error) : "read error";
}

namespace {

// Tells that the image can't be opened or read (`verb`), and why.
void ReportCant(Console& console, const ImageOpening& how, const char* verb, const char* path,
                const char* why) {
  if (how.firstLine != nullptr) {
    console.ReportShiftJis(how.firstLine);
  }
  console.Report("%s: can't %s %s: %s\n", how.program, verb, ShownName(path).c_str(), why);
}

// Tells that the image can't be read, with a decoder's reason.
void ReportUndecodable(Console& console, const ImageOpening& how, const char* path,
                       const std::string& why) {
  ReportCant(console, how, "read", path, why.c_str());
}

} // namespace

void ReportUnreadableImage(Console& console, const ImageOpening& how, const char* path,
                           bool opening, int error) {
  ReportCant(console, how, opening ? "open" : "read", path, ReadFailureText(error));
}

bool ReportNotAnImage(Console& console, const ImageOpening& how, const char* path,
                      const D88Image& image, const OpenedImage& opened, const std::string& why,
                      const char* outcome) {
  if (image.ReadErrors() > 0) {
    ReportUnreadableImage(console, how, path, false, image.LastReadError());
    return true;
  }
  console.Report("%s: %s\n", how.program,
                 NotAnImageLine(path, opened.identity.size, why, outcome).c_str());
  return false;
}

namespace {

// `path`, a folder's, with the separator its names follow.
std::string AsFolder(const char* path) {
  std::string folder = path;
  if (folder.empty() || !IsPathSeparator(folder.back())) {
    folder += '/';
  }
  return folder;
}

// The KryoFlux stream files of `folder` ("" the current one), as paths,
// with the cylinder and head each name gives; false when it can't be
// listed.
struct StreamFile {
  std::string path;
  int32_t cylinder, head;
};
bool StreamFilesIn(const std::string& folder, std::vector<StreamFile>& files) {
  std::vector<std::string> names;
  int error = 0;
  if (!NamesInFolder(folder.empty() ? "." : folder.c_str(), names, error)) {
    return false;
  }
  files.clear();
  for (const std::string& name : names) {
    StreamFile file;
    if (KryoFluxTrackOfName(name.c_str(), file.cylinder, file.head)) {
      file.path = folder + name;
      files.push_back(file);
    }
  }
  std::sort(files.begin(), files.end(), [](const StreamFile& a, const StreamFile& b) {
    return a.cylinder != b.cylinder ? a.cylinder < b.cylinder : a.head < b.head;
  });
  return true;
}

// Reads the whole of the file at `path` into `bytes`, no more than a
// stream file of one track could be; false with `why`.
bool ReadStreamFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    why = ShownName(path.c_str()).c_str() + std::string(": ") + std::strerror(errno);
    return false;
  }
  bytes.clear();
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0 &&
         bytes.size() + got <= static_cast<size_t>(kMostDecodedFileBytes)) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  const bool read = std::ferror(in) == 0 && got == 0;
  std::fclose(in);
  if (!read) {
    why = ShownName(path.c_str()).c_str() + std::string(": ") +
          (got > 0 ? "larger than any stream file of one track" : "read error");
  }
  return read;
}

// Decodes a KryoFlux stream set, file by file.
bool DecodeStreamFiles(const std::vector<StreamFile>& files, DecodedFlux& decoded, int64_t& size,
                       std::string& why) {
  KryoFluxSet set;
  std::vector<uint8_t> bytes;
  size = 0;
  for (const StreamFile& file : files) {
    if (!ReadStreamFile(file.path, bytes, why) ||
        !set.AddFile(file.cylinder, file.head, bytes.data(), bytes.size(), why)) {
      return false;
    }
    size += static_cast<int64_t>(bytes.size());
  }
  return set.Finish(decoded, why);
}

// Decodes the KryoFlux stream set of `folder`.
bool DecodeStreamSet(const std::string& folder, DecodedFlux& decoded, std::string& why) {
  std::vector<StreamFile> files;
  if (!StreamFilesIn(folder, files) || files.empty()) {
    why = "no KryoFlux stream files (trackNN.N.raw) are in its folder";
    return false;
  }
  int64_t size = 0;
  return DecodeStreamFiles(files, decoded, size, why);
}

// The image made of a file decoded into the D88 `d88`.
bool OpenDecoded(D88Image& image, std::vector<uint8_t>&& d88, const std::string& format,
                 bool keepsReadStatus, OpenedImage& opened) {
  opened.format = format;
  opened.keepsReadStatus = keepsReadStatus;
  opened.decoded = true;
  opened.imageSize = static_cast<int64_t>(d88.size());
  return image.Open(std::move(d88));
}

// The image made of a flux capture, with what its decode found.
bool OpenDecodedFlux(D88Image& image, DecodedFlux& decoded, OpenedImage& opened) {
  opened.flux = std::move(decoded.report);
  opened.fromFlux = true;
  return OpenDecoded(image, std::move(decoded.d88), decoded.format, true, opened);
}

// A capture in `container`, whose file the image holds open.
bool OpenFlux(D88Image& image, const char* path, FluxContainer container, OpenedImage& opened,
              Console& console, const ImageOpening& how) {
  DecodedFlux decoded;
  std::string why;
  bool read = false;
  if (container == FluxContainer::KryoFluxStream) {
    read = DecodeStreamSet(FolderOf(path), decoded, why);
  } else {
    ByteSource& source = *image.Source();
    const int32_t failures = source.Failures();
    read = container == FluxContainer::Scp ? DecodeScp(source, opened.identity.size, decoded, why)
                                           : DecodeHfe(source, opened.identity.size, decoded, why);
    if (source.Failures() != failures) {
      const int error = source.LastError();
      image.Close();
      ReportUnreadableImage(console, how, path, false, error != 0 ? error : EIO);
      return false;
    }
  }
  if (!read) {
    image.Close();
    ReportUndecodable(console, how, path, why);
    return false;
  }
  return OpenDecodedFlux(image, decoded, opened);
}

// A folder given as the image: the KryoFlux stream set it holds, `files`.
bool OpenStreamFolder(D88Image& image, const char* path, const std::vector<StreamFile>& files,
                      OpenedImage& opened, Console& console, const ImageOpening& how) {
  DecodedFlux decoded;
  std::string why;
  int64_t size = 0;
  if (!DecodeStreamFiles(files, decoded, size, why)) {
    ReportUndecodable(console, how, path, why);
    return false;
  }
  int error = 0;
  opened.identity = IdentityOfTarget(path, error);
  opened.identity.size = size; // of the set's files together
  return OpenDecodedFlux(image, decoded, opened);
}

} // namespace

bool OpenImage(D88Image& image, const char* path, OpenedImage& opened, Console& console,
               const ImageOpening& how) {
  opened = OpenedImage();
  errno = 0;
  std::FILE* file = std::fopen(path, "rb");
  const int openError = errno;
  // Which file was opened, taken from the open file itself, not its name.
  opened.identity = file != nullptr ? IdentityOfStream(file) : FileIdentity();
  // Every file is first indexed as a D88, which reads its first bytes once.
  if (file == nullptr || !image.Open(file)) {
    // A read that fails while the disks are indexed is a failing drive,
    // unless it only shows that the name is a folder: one of KryoFlux
    // stream files, or none.
    const int error = image.ReadErrors() > 0 ? image.LastReadError() : openError;
    // A folder that holds KryoFlux stream files is that capture.
    std::vector<StreamFile> streamFiles;
    if ((error == EISDIR || file == nullptr) && how.geometry == nullptr &&
        StreamFilesIn(AsFolder(path), streamFiles) && !streamFiles.empty()) {
      return OpenStreamFolder(image, path, streamFiles, opened, console, how);
    }
    const bool opening = image.ReadErrors() == 0 || error == EISDIR;
    ReportUnreadableImage(console, how, path, opening, error != 0 ? error : EIO);
    return false;
  }
  static_assert(kDetectionBytes <= kDiskHeaderSize, "the first bytes the reader keeps");
  const uint8_t* head = image.FirstBytes();
  const int32_t got = image.FirstBytesLength();
  const FileFormat format = how.geometry != nullptr ? FileFormat::Flat // the user says what it is
                                                    : DetectFormat(head, static_cast<size_t>(got),
                                                                   opened.identity.size, path);
  FluxContainer container = FluxContainer::Scp;
  if (format != FileFormat::D88 && how.geometry == nullptr &&
      DetectFlux(head, static_cast<size_t>(got), path, container)) {
    return OpenFlux(image, path, container, opened, console, how);
  }
  if (format == FileFormat::D88 || format == FileFormat::Other) {
    opened.format = "D88";
    opened.imageSize = opened.identity.size;
    uint32_t offsets[kTrackCount] = {};
    if (got >= kDiskHeaderSize) {
      ReadTrackTable(head, offsets);
    }
    if (TableEntries(offsets) == kShortTrackCount) {
      opened.format = "D88 with a 672-byte header";
    }
    return true;
  }

  std::unique_ptr<uint8_t[]> bytes;
  std::string why = "it is larger than any sector image of a disk";
  DecodedImage decoded;
  const bool read = ReadWhole(image, opened.identity.size, bytes);
  if (!read && image.ReadErrors() > 0) {
    ReportUnreadableImage(console, how, path, false, image.LastReadError());
    return false;
  }
  if (!read || !DecodeImage(format, bytes.get(), static_cast<size_t>(opened.identity.size),
                            how.geometry, decoded, why)) {
    image.Close();
    ReportUndecodable(console, how, path, why);
    return false;
  }
  return OpenDecoded(image, std::move(decoded.d88), decoded.format, decoded.keepsReadStatus,
                     opened);
}

bool IsDiskImage(D88Image& image, const OpenedImage& opened, std::string& why) {
  if (opened.decoded) {
    return true;
  }
  const char* words = "";
  const bool d88 = LooksLikeD88(image, opened.imageSize, words);
  why = words;
  return d88;
}

std::string NotAnImageLine(const char* path, int64_t size, const std::string& why,
                           const char* outcome) {
  return std::string(ShownName(path).c_str()) + ": " + std::to_string(size) +
         " bytes, not a disk image the programs read" +
         (outcome != nullptr ? std::string(", so ") + outcome : std::string()) + ": " + why +
         ". They read " + kFormatsRead + ".";
}

} // namespace d88
