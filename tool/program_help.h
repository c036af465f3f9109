// What every program prints for --help and --version, on standard output.
#pragma once

// The usage line (`usage`, a format for the program's name as invoked), a
// blank line and `help`. Returns the exit status: 0, or 1 when standard
// output can't be written.
int TellUse(const char* usage, const char* program, const char* help);

// `name` and the project's version, as "d88put 1.1.0"; the same statuses.
int TellVersion(const char* name);

// Answers a command line of --help or --version alone, for program `name`
// with its `usage` and `help`, and gives the exit status in `status`;
// false, with nothing printed, for any other command line.
bool AnswersHelpOrVersion(int argc, char** argv, const char* name, const char* usage,
                          const char* help, int& status);
