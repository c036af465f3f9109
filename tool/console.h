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

// Writes to standard output, keeping the system's reason when it fails.
void Print(const char* format, ...) D88_PRINTF_FORMAT(1);
void PrintText(const char* text);

// Writes a problem to standard error, after whatever standard output holds,
// so that the two read in order when they share a terminal or a file.
void ReportProblem(const char* format, ...) D88_PRINTF_FORMAT(1);

// Flushes standard output. When any of it could not be written, says so on
// standard error with the system's reason and returns false.
bool FinishStandardOutput();
