// The programs' console: a report on standard output, problems on standard
// error. A report that can't be written never stops the work; it is told of
// once, at the end.
#pragma once

#if defined(__GNUC__)
#define D88_PRINTF_FORMAT(index) __attribute__((format(printf, index, index + 1)))
#else
#define D88_PRINTF_FORMAT(index)
#endif

// Makes a write to a pipe whose reader has gone away fail like any other
// write instead of ending the process (POSIX systems; nothing elsewhere).
void IgnoreBrokenPipe();

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG like
// any other failed write instead of ending the process (POSIX systems).
void IgnoreFileSizeLimit();

// Writes to standard output, keeping the system's reason when it fails.
void Print(const char* format, ...) D88_PRINTF_FORMAT(1);

// Writes a problem to standard error, after whatever standard output holds,
// so that the two read in order when they share a terminal or a file.
void ReportProblem(const char* format, ...) D88_PRINTF_FORMAT(1);

// The same for text that holds Japanese as Shift_JIS (code page 932). It
// goes out as those bytes, which scripts and stored logs rely on, except to
// a terminal: there it is shown in the terminal's own encoding (POSIX: the
// locale's character set, through iconv; Windows: a console is written in
// UTF-16), and as the bytes again where that can't be done. A stream that
// is no terminal costs no locale work at all.
void PrintShiftJis(const char* text);
void ReportShiftJis(const char* text);

#ifdef _WIN32
// `text`, code page 932, as UTF-16 into `out` of `outSize` units; returns
// the units written, 0 when the text is no valid code page 932 or does not
// fit.
int ShiftJisToUtf16(const char* text, wchar_t* out, int outSize);
#endif

// A program that Explorer started, for an image dropped onto it or a double
// click, has a console window of its own, which closes the moment the
// program ends. Only then does it end by waiting for Enter, so that its
// report can be read: when it is the only process on its console and
// standard input is that console. A console shared with a shell, a
// redirected stream or no console at all never waits.
bool PausesBeforeExit(unsigned long processesOnConsole, bool inputIsConsole);

// Whether this process has such a window (Windows; false elsewhere).
bool HasConsoleWindowOfItsOwn();

// Writes ASCII `text` to the console window itself, never to standard
// output or standard error; nothing where there is no console.
void TellConsoleWindow(const char* text);

// "Press Enter to close this window." on the console window, then waits
// for Enter, or for the window to be closed.
void WaitForEnter();

// Runs a program's work, told whether it has a window of its own, and
// then, in such a window, waits for Enter. Returns the work's status.
int RunWithWindowPause(int (*work)(int argc, char** argv, bool ownWindow), int argc, char** argv);

// Flushes standard output. When any of it could not be written, says so on
// standard error with the system's reason and returns false.
bool FinishStandardOutput();
