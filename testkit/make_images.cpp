// Writes one of the test kit's sets of images into a folder:
//   make_images demo|fuzz-seeds|format-seeds|flux-seeds|web|flux-bench FOLDER
// A name with a folder in it ("kryoflux/track00.0.raw") is written in that
// folder, made where it is missing.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "images.h"

namespace d88 {

namespace {

bool Write(const std::string& path, const Bytes& bytes) {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

// The page's tests take the captures with the images.
std::vector<NamedImage> WebImagesAndCaptures() {
  std::vector<NamedImage> images = WebImages();
  for (NamedImage& capture : WebCaptures()) {
    images.push_back(std::move(capture));
  }
  return images;
}

int MakeImages(int argc, char** argv) {
  const char* set = argc == 3 ? argv[1] : "";
  const struct {
    const char* name;
    std::vector<NamedImage> (*images)();
  } sets[] = {{"demo", DemoImages},
              {"fuzz-seeds", FuzzSeedImages},
              {"format-seeds", FormatSeedImages},
              {"flux-seeds", FluxSeedImages},
              {"web", WebImagesAndCaptures},
              {"flux-bench", FluxBenchImages}};
  std::vector<NamedImage> images;
  for (const auto& each : sets) {
    if (std::strcmp(set, each.name) == 0) {
      images = each.images();
    }
  }
  if (images.empty()) {
    std::fprintf(stderr,
                 "Usage: %s demo|fuzz-seeds|format-seeds|flux-seeds|web|flux-bench FOLDER\n",
                 argc > 0 ? argv[0] : "make_images");
    return 1;
  }
  for (const NamedImage& image : images) {
    if (!Write(std::string(argv[2]) + "/" + image.name, image.bytes)) {
      return 1;
    }
  }
  return 0;
}

} // namespace

} // namespace d88

int main(int argc, char** argv) {
  return d88::MakeImages(argc, argv);
}
