// The page's one program: d88cut, d88put, d88info, d88merge or d88conv, as
// its first argument names it, each the same code as the native program of
// that name. The page's worker runs each job in a new instance of the
// module, compiled once, so each runs as a fresh process would.
#include <cstring>

#include "conv.h"
#include "extraction.h"
#include "info.h"
#include "merge.h"
#include "put.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "d88put") == 0) {
    return d88::RunD88Put(argc - 1, argv + 1);
  }
  if (argc >= 2 && std::strcmp(argv[1], "d88info") == 0) {
    return d88::RunD88Info(argc - 1, argv + 1);
  }
  if (argc >= 2 && std::strcmp(argv[1], "d88merge") == 0) {
    return d88::RunD88Merge(argc - 1, argv + 1);
  }
  if (argc >= 2 && std::strcmp(argv[1], "d88conv") == 0) {
    return d88::RunD88Conv(argc - 1, argv + 1);
  }
  return d88::RunD88Cut(argc - 1, argv + 1);
}
