#include "fuzz_support.h"

#include <filesystem>
#include <unistd.h>

std::string ScratchPath(const char* what) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("d88fuzz-" + std::to_string(getpid()) + "-" + what);
  std::filesystem::create_directories(path);
  return path.string();
}

std::string WriteImage(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);
  return path;
}
