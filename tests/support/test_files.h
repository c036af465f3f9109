// Files, folders, byte comparisons and child processes for the tests.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "d88_builder.h"

namespace d88 {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return root; }
  fs::path operator/(const std::string& name) const { return root / name; }

private:
  fs::path root;
};

// `folder` made anew and empty, whatever was there.
void FreshFolder(const fs::path& folder);
// floptool on the search path, or empty (always, under Windows).
fs::path FindFloptool();

void WriteBytes(const fs::path& path, const Bytes& bytes);
Bytes ReadBytes(const fs::path& path);
Bytes ToBytes(const std::string& text);

// Equal bytes, or a failure that shows where they first differ as a hex
// dump of expected beside actual.
::testing::AssertionResult SameBytes(const Bytes& expected, const Bytes& actual);

// Lines as a program writes them to standard output or standard error,
// which are text streams: a line ends in "\r\n" on Windows.
std::string Text(const std::string& lines);

struct ProcessResult {
  int status = -1; // as a shell tells it: 128 + N for a program ended by signal N
  std::string out; // standard output, as the bytes the program wrote
  std::string err;
};

// Runs `program` with `args` in `folder`, capturing both streams; a
// `launcher` command, if given, starts it (as another user, say).
ProcessResult RunProgram(const fs::path& program, const std::vector<std::string>& args,
                         const fs::path& folder, const std::string& launcher = "");

#ifndef _WIN32
// A child starts as it would from a shell: every signal at its default
// disposition and none blocked, whatever the test program inherited.
void ResetSignals();
// Replaces the child process with `program`; it never returns.
[[noreturn]] void Exec(const fs::path& program, const std::vector<std::string>& args);
// The status a shell gives for a raw wait status: the exit status, or
// 128 + the signal that ended the program.
int ShellStatus(int raw);

// Launchers for RunProgram that make the system fail the program (the
// tests' own tracer, traced_calls.h, fails one call of a file in turn):
// the `when`th call of `call` ("fsync"), on whatever file, fails with
// `error` ("ENOSPC"); empty when strace can't trace here.
std::string FailNthCallWith(const std::string& call, const std::string& error, int when);
// Standard output is /dev/full, where every write fails.
extern const std::string kOutputToFullDevice;
// Files may grow to `blocks` × 512 bytes (ulimit -f), with SIGXFSZ at its
// default disposition, as in a shell.
std::string WithFileSizeLimit(int blocks);
// The `when`th call of `call` by the program ("write") brings it `signal`
// ("SIGINT"), as if it came from outside just then; empty when strace
// can't trace here. A signal that dumps core dumps none.
std::string SignalAtNthCall(const std::string& call, int when, const std::string& signal);

// Signals whose default action ends a process, by name and number: an
// interrupt, a closed terminal, kill, a time or CPU limit, a user's own.
struct NamedSignal {
  std::string name; // as strace takes it
  int number;
};
extern const std::vector<NamedSignal> kEndingSignals;

// Runs `program` with standard output and standard error on a new
// pseudo-terminal, as in a terminal window, with LC_ALL set to `locale`;
// `out` holds what the terminal received, with no line-end translation.
ProcessResult RunOnTerminal(const fs::path& program, const std::vector<std::string>& args,
                            const fs::path& folder, const std::string& locale);

// Runs `program` with standard output a pipe whose reader has already gone
// away, as in `program | head -n 0`; `out` is empty.
ProcessResult RunIntoClosedPipe(const fs::path& program, const std::vector<std::string>& args,
                                const fs::path& folder);
#endif

// Why a test of the real image at `path` (made by another tool, kept beside
// the source tree in ../shared/real-images) can't run: "" when it is there.
// The test skips with the reason, and the suite says so in its summary.
std::string RealImageMissing(const fs::path& path);

// The names of the files in `folder`, sorted.
std::vector<std::string> FileNames(const fs::path& folder);

} // namespace d88
