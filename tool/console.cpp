#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#ifdef D88_HAVE_ICONV
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#endif
#endif

namespace {

// The reason of the first failed write to standard output; once a write has
// failed, the stream may drop what it held, so a later flush can't tell.
bool outputFailed = false;
int outputError = 0;

void CheckOutput(bool failed) {
  if (failed && !outputFailed) {
    outputFailed = true;
    outputError = errno;
  }
}

#if defined(_WIN32) || defined(D88_HAVE_ICONV)
// The longest text that is shown converted; longer ones go out as bytes.
constexpr int kMostConverted = 1024;
#endif

bool PutBytes(std::FILE* stream, const char* text) {
  return std::fputs(text, stream) >= 0;
}

#if defined(_WIN32)
bool PutShiftJis(std::FILE* stream, const char* text) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return PutBytes(stream, text);
  }
  // A console shows UTF-16 right whatever its code page.
  wchar_t wide[kMostConverted];
  const int length = ShiftJisToUtf16(text, wide, kMostConverted);
  if (length == 0) {
    return PutBytes(stream, text);
  }
  std::fflush(stream);
  DWORD written = 0;
  return WriteConsoleW(handle, wide, static_cast<DWORD>(length), &written, nullptr) != 0 &&
         written == static_cast<DWORD>(length);
}
#elif defined(D88_HAVE_ICONV)
bool IsShiftJis(const char* codeset) {
  for (const char* name : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"}) {
    if (strcasecmp(codeset, name) == 0) {
      return true;
    }
  }
  return false;
}

// The terminal's character set, from the locale the user set; null when
// that locale can't be had.
const char* TerminalCodeset() {
  static bool looked = false;
  static char codeset[64];
  if (!looked) {
    looked = true;
    if (setlocale(LC_CTYPE, "") != nullptr) {
      std::snprintf(codeset, sizeof codeset, "%s", nl_langinfo(CODESET));
    }
  }
  return codeset[0] != '\0' ? codeset : nullptr;
}

// `text` from code page 932 into `codeset`; false when iconv has no such
// conversion or the text does not convert whole.
bool Convert(const char* codeset, const char* text, char* out, size_t outSize) {
  const iconv_t conversion = iconv_open(codeset, "CP932");
  if (conversion == reinterpret_cast<iconv_t>(-1)) {
    return false;
  }
  char* in = const_cast<char*>(text);
  size_t inLeft = std::strlen(text);
  char* to = out;
  size_t outLeft = outSize - 1;
  const auto failed = static_cast<size_t>(-1);
  const bool converted = iconv(conversion, &in, &inLeft, &to, &outLeft) != failed &&
                         iconv(conversion, nullptr, nullptr, &to, &outLeft) != failed;
  iconv_close(conversion);
  *to = '\0';
  return converted;
}

bool PutShiftJis(std::FILE* stream, const char* text) {
  if (isatty(fileno(stream)) == 0 || std::strlen(text) > kMostConverted) {
    return PutBytes(stream, text);
  }
  const char* codeset = TerminalCodeset();
  // A character of code page 932 takes at most 3 bytes in UTF-8, or most
  // other sets a terminal uses.
  char converted[4 * kMostConverted + 1];
  if (codeset == nullptr || IsShiftJis(codeset) ||
      !Convert(codeset, text, converted, sizeof converted)) {
    return PutBytes(stream, text);
  }
  return PutBytes(stream, converted);
}
#else
bool PutShiftJis(std::FILE* stream, const char* text) {
  return PutBytes(stream, text);
}
#endif

} // namespace

void IgnoreBrokenPipe() {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

void IgnoreFileSizeLimit() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  errno = 0;
  CheckOutput(std::vprintf(format, args) < 0);
  va_end(args);
}

void ReportProblem(const char* format, ...) {
  errno = 0;
  CheckOutput(std::fflush(stdout) != 0);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

void PrintShiftJis(const char* text) {
  errno = 0;
  CheckOutput(!PutShiftJis(stdout, text));
}

void ReportShiftJis(const char* text) {
  errno = 0;
  CheckOutput(std::fflush(stdout) != 0);
  PutShiftJis(stderr, text);
}

#ifdef _WIN32
int ShiftJisToUtf16(const char* text, wchar_t* out, int outSize) {
  return MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text, static_cast<int>(std::strlen(text)),
                             out, outSize);
}
#endif

bool FinishStandardOutput() {
  errno = 0;
  CheckOutput(std::fflush(stdout) != 0);
  CheckOutput(std::ferror(stdout) != 0);
  if (!outputFailed) {
    return true;
  }
  std::fprintf(stderr, "standard output: could not be written: %s\n",
               outputError != 0 ? std::strerror(outputError) : "write error");
  return false;
}

int RunWithWindowPause(int (*work)(int argc, char** argv, bool ownWindow), int argc, char** argv) {
  const bool ownWindow = HasConsoleWindowOfItsOwn();
  const int status = work(argc, argv, ownWindow);
  if (ownWindow) {
    WaitForEnter();
  }
  return status;
}

bool PausesBeforeExit(unsigned long processesOnConsole, bool inputIsConsole) {
  return processesOnConsole == 1 && inputIsConsole;
}

#ifdef _WIN32
bool HasConsoleWindowOfItsOwn() {
  DWORD processes[2];
  const DWORD count = GetConsoleProcessList(processes, 2);
  DWORD mode = 0;
  const bool inputIsConsole = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  return PausesBeforeExit(count, inputIsConsole);
}

void TellConsoleWindow(const char* text) {
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    return;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  DWORD written = 0;
  WriteConsoleA(console, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
  CloseHandle(console);
}

void WaitForEnter() {
  TellConsoleWindow("Press Enter to close this window.\r\n");
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  wchar_t typed[64];
  DWORD got = 0;
  // A line mode console hands over a line at Enter; a closed window ends
  // the process here.
  while (ReadConsoleW(input, typed, 64, &got, nullptr) && got > 0) {
    if (typed[got - 1] == L'\n' || typed[got - 1] == L'\r') {
      return;
    }
  }
}
#else
bool HasConsoleWindowOfItsOwn() {
  return false;
}

void TellConsoleWindow(const char*) {
}

void WaitForEnter() {
}
#endif
