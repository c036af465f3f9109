// Files, folders and processes for the tests: scratch folders, whole
// files read and written, the programs run as a shell would run them.
#include "test_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace d88 {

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

std::string Quoted(const std::string& text) {
  return "\"" + text + "\"";
}

#ifndef _WIN32
int RunShell(const std::string& command) {
  const pid_t child = fork();
  if (child == 0) {
    ResetSignals();
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int raw = 0;
  while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
  }
  return ShellStatus(raw);
}

// strace, quiet, its log nowhere; empty when strace can't trace here. A
// program built with AddressSanitizer can't look for leaks under ptrace.
std::string Strace() {
  static const bool canTrace = std::system("strace -qq -o /dev/null true 2>/dev/null") == 0;
  return canTrace ? "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" strace -f -qq -o /dev/null"
                  : "";
}

#endif

} // namespace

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

void FreshFolder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

fs::path FindFloptool() {
#ifdef _WIN32
  return {}; // the Windows suite runs under Wine, where there is none
#else
  const char* path = std::getenv("PATH");
  std::stringstream folders(path == nullptr ? "" : path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const fs::path candidate = fs::path(folder.empty() ? "." : folder) / "floptool";
    std::error_code error;
    if (fs::is_regular_file(candidate, error) &&
        (fs::status(candidate, error).permissions() & fs::perms::owner_exec) != fs::perms::none) {
      return candidate;
    }
  }
  return {};
#endif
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

#ifndef _WIN32
void ResetSignals() {
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) {
      std::signal(signal, SIG_DFL);
    }
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void Exec(const fs::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

int ShellStatus(int raw) {
  if (WIFEXITED(raw)) {
    return WEXITSTATUS(raw);
  }
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
}

#endif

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
  // Standard input is no console or terminal: a Windows program alone on a
  // console would wait for Enter.
#ifdef _WIN32
  const std::string noInput = " < NUL";
#else
  const std::string noInput = " < /dev/null";
#endif
  command += noInput + " > " + Quoted(outFile.u8string()) + " 2> " + Quoted(errFile.u8string());
#ifdef _WIN32
  // cmd.exe strips the first and last quote of a line that starts with one.
  command = "\"" + command + "\"";
#endif
  ProcessResult result;
#ifdef _WIN32
  result.status = std::system(command.c_str());
#else
  result.status = RunShell(command);
#endif
  const Bytes out = ReadBytes(outFile);
  const Bytes err = ReadBytes(errFile);
  result.out.assign(out.begin(), out.end());
  result.err.assign(err.begin(), err.end());
  fs::remove(outFile);
  fs::remove(errFile);
  return result;
}

#ifndef _WIN32
std::string FailNthCallWith(const std::string& call, const std::string& error, int when) {
  if (Strace().empty()) {
    return "";
  }
  return Strace() + " -e trace=" + call + " -e inject=" + call + ":error=" + error +
         ":when=" + std::to_string(when);
}

const std::string kOutputToFullDevice = "sh -c 'exec \"$0\" \"$@\" > /dev/full'";

std::string WithFileSizeLimit(int blocks) {
  return "sh -c 'ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"'";
}

std::string SignalAtNthCall(const std::string& call, int when, const std::string& signal) {
  if (Strace().empty()) {
    return "";
  }
  // The shell gives way to strace, so that no shell says "Terminated" on
  // the program's standard error; a process that a signal ends never comes
  // to the leak check that can't run under strace.
  return "ulimit -c 0 && exec strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
         ":signal=" + signal + ":when=" + std::to_string(when);
}

const std::vector<NamedSignal> kEndingSignals = {
    {"SIGINT", SIGINT},
    {"SIGTERM", SIGTERM},
    {"SIGHUP", SIGHUP},
    {"SIGQUIT", SIGQUIT},
    {"SIGUSR1", SIGUSR1},
    {"SIGUSR2", SIGUSR2},
    {"SIGALRM", SIGALRM},
    {"SIGVTALRM", SIGVTALRM},
    {"SIGPROF", SIGPROF},
    {"SIGXCPU", SIGXCPU},
    {"SIGIO", SIGIO},
    {"SIGPWR", SIGPWR},
    // The first real-time signal a program may use, by number: strace's
    // SIGRTMIN is the system's, which the C library keeps for itself.
    {std::to_string(SIGRTMIN), SIGRTMIN},
};

ProcessResult RunOnTerminal(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& folder, const std::string& locale) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const std::string slaveName = ptsname(master);
  ProcessResult result;
  const pid_t child = fork();
  if (child == 0) {
    ResetSignals();
    setsid();
    const int slave = open(slaveName.c_str(), O_RDWR);
    termios modes;
    // The bytes as written: no "\r\n" for "\n" on the way out.
    if (slave < 0 || tcgetattr(slave, &modes) != 0) {
      _exit(127);
    }
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (tcsetattr(slave, TCSANOW, &modes) != 0 || dup2(slave, 1) < 0 || dup2(slave, 2) < 0 ||
        chdir(folder.c_str()) != 0 || setenv("LC_ALL", locale.c_str(), 1) != 0) {
      _exit(127);
    }
    close(slave);
    close(master);
    Exec(program, args);
  }
  // Read until the child has closed the terminal: then a read fails (EIO).
  char chunk[4096];
  ssize_t got;
  while ((got = read(master, chunk, sizeof chunk)) > 0) {
    result.out.append(chunk, static_cast<size_t>(got));
  }
  close(master);
  int raw = 0;
  waitpid(child, &raw, 0);
  result.status = ShellStatus(raw);
  return result;
}

ProcessResult RunIntoClosedPipe(const fs::path& program, const std::vector<std::string>& args,
                                const fs::path& folder) {
  fs::path errFile = folder;
  errFile += ".stderr";
  int ends[2];
  if (pipe(ends) != 0) {
    throw std::runtime_error("pipe failed");
  }
  close(ends[0]); // the reader is gone before the program starts
  ProcessResult result;
  const pid_t child = fork();
  if (child == 0) {
    // The program starts as it would from a shell: a broken pipe ends a
    // process unless the program itself says otherwise.
    ResetSignals();
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) {
      _exit(127);
    }
    Exec(program, args);
  }
  close(ends[1]);
  int raw = 0;
  waitpid(child, &raw, 0);
  result.status = ShellStatus(raw);
  const Bytes err = ReadBytes(errFile);
  result.err.assign(err.begin(), err.end());
  fs::remove(errFile);
  return result;
}
#endif

std::string RealImageMissing(const fs::path& path) {
  if (fs::exists(path)) {
    return "";
  }
  return "no real image " + path.string() + ": " +
         (fs::is_directory(path.parent_path()) ? "it is not in the folder of real images"
                                               : "the folder of real images is missing");
}

std::vector<std::string> FileNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace d88
