// The page's one program: d88cut, d88put or d88info, as its first argument
// names it, each the same code as the native program of that name. The
// page starts a new instance of the module for every job, so each runs as
// a fresh process would.
#include <cstring>

#include "extraction.h"
#include "info.h"
#include "put.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "d88put") == 0) {
    return RunD88Put(argc - 1, argv + 1);
  }
  if (argc >= 2 && std::strcmp(argv[1], "d88info") == 0) {
    return RunD88Info(argc - 1, argv + 1);
  }
  return RunD88Cut(argc - 1, argv + 1);
}
