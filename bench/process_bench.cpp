// Whole d88cut runs against the floor program, as separate processes on a
// program-disk image built in code: the median ratio of their wall times
// over pairs of runs taken in turn, and, where valgrind is installed, the
// ratio of the instructions each executes from its first to its last,
// the dynamic loader's included. Reports; asserts nothing.
// Then d88cut on the same disk in other formats against its D88.
//   process_bench D88CUT FLOOR [PAIRS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "d88_builder.h"
#include "format_writers.h"

extern char** environ;

namespace d88 {

namespace fs = std::filesystem;

namespace {

// Runs `argv` in `folder` with standard output and error sent to `out`;
// returns its wall time in seconds, or -1 when it failed.
double Run(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> args;
  for (const std::string& arg : argv) {
    args.push_back(const_cast<char*>(arg.c_str()));
  }
  args.push_back(nullptr);
  const fs::path before = fs::current_path();
  fs::current_path(folder);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  int status = 0;
  if (spawned == 0) {
    waitpid(child, &status, 0);
  }
  const auto end = std::chrono::steady_clock::now();
  fs::current_path(before);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::chrono::duration<double>(end - start).count();
}

std::string ReadText(const fs::path& path) {
  const Bytes bytes = [&] {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    Bytes data;
    if (in != nullptr) {
      int ch;
      while ((ch = std::fgetc(in)) != EOF) {
        data.push_back(static_cast<uint8_t>(ch));
      }
      std::fclose(in);
    }
    return data;
  }();
  return std::string(bytes.begin(), bytes.end());
}

// The instructions a program executes, as callgrind counts them; 0 when
// valgrind is not there or the run failed.
long long Instructions(std::vector<std::string> run, const fs::path& folder, const fs::path& log) {
  run.insert(run.begin(), {"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"});
  if (Run(run, folder, log) < 0) {
    return 0;
  }
  const std::string text = ReadText(log);
  const size_t at = text.find("Collected : ");
  return at == std::string::npos ? 0 : std::atoll(text.c_str() + at + 12);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

// d88cut on one program disk as a 2DD sector image and as IMD, against the
// same disk as a D88: what decoding another format costs a whole run.
void FormatsAgainstD88(const std::string& cut, const fs::path& scratch, int pairs) {
  const TestDisk disk = SignedDisk(kProgramSignature, 3, 160);
  const fs::path d88 = scratch / "disk.d88", log = scratch / "log", folder = scratch / "formats";
  fs::create_directories(folder);
  WriteFile(d88, BuildDisk(disk));
  const struct {
    const char* name;
    Bytes bytes;
  } formats[] = {{"disk.2dd", WriteSectorImage(disk)}, {"disk.imd", WriteImd(disk)}};
  for (const auto& format : formats) {
    const fs::path image = scratch / format.name;
    WriteFile(image, format.bytes);
    std::vector<double> ratios;
    for (int i = 0; i < pairs; ++i) {
      // In turn, each first every other time.
      double decoded = 0, read = 0;
      if (i % 2 == 0) {
        decoded = Run({cut, image.string()}, folder, log);
        read = Run({cut, d88.string()}, folder, log);
      } else {
        read = Run({cut, d88.string()}, folder, log);
        decoded = Run({cut, image.string()}, folder, log);
      }
      if (decoded > 0 && read > 0) {
        ratios.push_back(decoded / read);
      }
    }
    const long long formatInstructions = Instructions({cut, image.string()}, folder, log);
    const long long d88Instructions = Instructions({cut, d88.string()}, folder, log);
    std::printf("wall, d88cut on %s against its D88: %zu pairs, median ratio %.3f", format.name,
                ratios.size(), ratios.empty() ? 0.0 : Median(ratios));
    if (formatInstructions > 0 && d88Instructions > 0) {
      std::printf("; instructions %lld against %lld, ratio %.3f", formatInstructions,
                  d88Instructions,
                  static_cast<double>(formatInstructions) / static_cast<double>(d88Instructions));
    }
    std::printf("\n");
  }
}

} // namespace

int Main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s D88CUT FLOOR [PAIRS]\n", argv[0]);
    return 1;
  }
  const std::string cut = fs::absolute(argv[1]).string();
  const std::string floor = fs::absolute(argv[2]).string();
  const int pairs = argc > 3 ? std::atoi(argv[3]) : 201;

  const fs::path scratch = fs::temp_directory_path() / ("d88proc-" + std::to_string(getpid()));
  const fs::path cutFolder = scratch / "cut", floorFolder = scratch / "floor";
  fs::create_directories(cutFolder);
  fs::create_directories(floorFolder);
  const fs::path image = scratch / "program.d88";
  const fs::path log = scratch / "log";
  WriteFile(image, BuildDisk(SignedDisk(kProgramSignature, 2, 160)));

  // Both must leave the same files, or the floor is not the same work.
  if (Run({cut, image.string()}, cutFolder, log) < 0 ||
      Run({floor, image.string()}, floorFolder, log) < 0) {
    std::fprintf(stderr, "a program failed\n");
    return 1;
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(cutFolder)) {
    if (ReadText(entry.path()) != ReadText(floorFolder / entry.path().filename())) {
      std::fprintf(stderr, "the floor wrote another %s\n", entry.path().filename().c_str());
      return 1;
    }
  }

  // Against the floor as it is and as it writes when it must write
  // safely; into an empty folder, as a user runs it once, and over the
  // files of an earlier run, which a file system may make dearer to replace.
  for (const char* floorMode : {"", "--by-rename"}) {
    std::vector<std::string> floorRun = {floor, image.string()};
    if (floorMode[0] != '\0') {
      floorRun.push_back(floorMode);
    }
    for (const bool fresh : {true, false}) {
      std::vector<double> ratios, cutTimes, floorTimes;
      for (int i = 0; i < pairs; ++i) {
        if (fresh) {
          for (const fs::path& folder : {cutFolder, floorFolder}) {
            fs::remove_all(folder);
            fs::create_directory(folder);
          }
        }
        // In turn, each first every other time, so that neither always
        // finds the caches as the other left them.
        double cutTime, floorTime;
        if (i % 2 == 0) {
          cutTime = Run({cut, image.string()}, cutFolder, log);
          floorTime = Run(floorRun, floorFolder, log);
        } else {
          floorTime = Run(floorRun, floorFolder, log);
          cutTime = Run({cut, image.string()}, cutFolder, log);
        }
        if (cutTime > 0 && floorTime > 0) {
          ratios.push_back(cutTime / floorTime);
          cutTimes.push_back(cutTime);
          floorTimes.push_back(floorTime);
        }
      }
      std::printf("wall, %s, floor%s%s: %zu pairs, d88cut %.0f us, floor %.0f us (medians); "
                  "median ratio %.3f\n",
                  fresh ? "into an empty folder" : "over an earlier run's files",
                  floorMode[0] != '\0' ? " " : "", floorMode, ratios.size(), Median(cutTimes) * 1e6,
                  Median(floorTimes) * 1e6, Median(ratios));
    }
  }

  const long long cutInstructions = Instructions({cut, image.string()}, cutFolder, log);
  for (const char* floorMode : {"", "--by-rename"}) {
    std::vector<std::string> floorRun = {floor, image.string()};
    if (floorMode[0] != '\0') {
      floorRun.push_back(floorMode);
    }
    const long long floorInstructions = Instructions(floorRun, floorFolder, log);
    if (cutInstructions > 0 && floorInstructions > 0) {
      std::printf("instructions (callgrind, whole process), floor%s%s: d88cut %lld, floor %lld; "
                  "ratio %.3f\n",
                  floorMode[0] != '\0' ? " " : "", floorMode, cutInstructions, floorInstructions,
                  static_cast<double>(cutInstructions) / static_cast<double>(floorInstructions));
    } else {
      std::printf("instructions: valgrind is not installed here\n");
      break;
    }
  }
  FormatsAgainstD88(cut, scratch, pairs);
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return 0;
}

} // namespace d88

int main(int argc, char** argv) {
  return d88::Main(argc, argv);
}
