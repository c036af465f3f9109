#include "test_files.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#endif

ScratchFolder::ScratchFolder() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    root = fs::temp_directory_path() / ("d88test-" + std::to_string(random() % 1000000000));
    if (fs::create_directory(root)) {
      break;
    }
  }
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root, ignored);
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    throw std::runtime_error("can't write " + path.string());
  }
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("can't read " + path.string());
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

namespace {

std::string HexLine(const Bytes& bytes, size_t from) {
  std::string line;
  char hex[4];
  for (size_t i = from; i < from + 16 && i < bytes.size(); ++i) {
    std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
    line += hex;
  }
  return line;
}

} // namespace

::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual) {
  if (expected == actual) {
    return ::testing::AssertionSuccess();
  }
  const auto mismatch =
      std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
  const size_t at = static_cast<size_t>(mismatch.first - expected.begin());
  const size_t row = at / 16 * 16;
  std::ostringstream message;
  message << "sizes " << expected.size() << " expected, " << actual.size()
          << " actual; first difference at byte " << at << "\n  expected @" << row << ": "
          << HexLine(expected, row) << "\n  actual   @" << row << ": " << HexLine(actual, row);
  return ::testing::AssertionFailure() << message.str();
}

std::string Text(const std::string& lines) {
#ifdef _WIN32
  std::string out;
  for (char ch : lines) {
    out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  }
  return out;
#else
  return lines;
#endif
}

namespace {

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

} // namespace

ProcessResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                         const fs::path& folder, const std::string& launcher) {
  // The streams go to files beside the folder, not into it.
  fs::path outFile = folder, errFile = folder;
  outFile += ".stdout";
  errFile += ".stderr";
#ifdef _WIN32
  const std::string changeFolder = "cd /d "; // to the folder's drive too
#else
  const std::string changeFolder = "cd ";
#endif
  // The command line is UTF-8, as the programs' argument vectors are.
  std::string command = changeFolder + Quoted(folder.u8string()) + " && " +
                        (launcher.empty() ? "" : launcher + " ") + Quoted(program.u8string());
  for (const std::string& arg : args) {
    command += " " + Quoted(arg);
  }
  command += " > " + Quoted(outFile.u8string()) + " 2> " + Quoted(errFile.u8string());
#ifdef _WIN32
  // cmd.exe strips the first and last quote of a line that starts with one.
  command = "\"" + command + "\"";
#endif
  ProcessResult result;
  const int raw = std::system(command.c_str());
#ifdef _WIN32
  result.status = raw;
#else
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  const Bytes out = ReadBytes(outFile);
  const Bytes err = ReadBytes(errFile);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  fs::remove(outFile);
  fs::remove(errFile);
  return result;
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
