#include "fuzz_support.h"

#include <filesystem>
#include <unistd.h>

namespace {

// Every input writes an image and the files cut from it: in memory where
// the system has a memory-backed folder, rather than on a disk.
std::filesystem::path ScratchRoot() {
  const std::filesystem::path memory = "/dev/shm";
  std::error_code error;
  if (std::filesystem::is_directory(memory, error) && access(memory.c_str(), W_OK) == 0) {
    return memory;
  }
  return std::filesystem::temp_directory_path();
}

// Removes the folder when the fuzzer ends, which it does through exit.
struct ScratchFolder {
  std::filesystem::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

} // namespace

std::string ScratchPath(const char* what) {
  static ScratchFolder folder;
  folder.path = ScratchRoot() / ("d88fuzz-" + std::to_string(getpid()) + "-" + what);
  std::filesystem::create_directories(folder.path);
  return folder.path.string();
}

std::string WriteImage(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);
  return path;
}
