/* The floor of a whole d88cut run on a program disk: the same sectors read
 * at their known offsets, one fread each, and the same 15 files written
 * with the same report, in plain C. It finds nothing and checks nothing: it
 * knows the image is laid out as the tests' builder lays out a formatted
 * 2DD disk, every track 16 sectors of 256 bytes in order, track index
 * 2C + H.
 *   d88_floor IMAGE [--by-rename]
 * With --by-rename each file is written as d88cut must write it, to a new
 * temporary file moved over its name once complete: the floor of the same
 * job done safely. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

enum {
  kDiskHeader = 688,
  kSectorHeader = 16,
  kSector = 256,
  kSectorsPerTrack = 16,
};

static unsigned char buffer[23296];

static long DataOffset(int track, int r) {
  const long slot = kSectorHeader + kSector;
  return kDiskHeader + (long)track * kSectorsPerTrack * slot + (long)(r - 1) * slot +
         kSectorHeader;
}

/* Reads `count` sectors from (track, r) on, stepping on as a run does. */
static void ReadRun(FILE* image, int track, int r, int count) {
  int i;
  for (i = 0; i < count; ++i) {
    fseek(image, DataOffset(track, r), SEEK_SET);
    if (fread(buffer + i * kSector, 1, kSector, image) != kSector) {
      return;
    }
    if (r == kSectorsPerTrack) {
      ++track;
      r = 1;
    } else {
      ++r;
    }
  }
}

static int byRename;

static void WriteFile(const char* name, const unsigned char* data, size_t length) {
  FILE* out;
  char temporary[32];
  printf("cutting ... %s\n", name);
  if (byRename) {
    int fd;
    snprintf(temporary, sizeof temporary, "%s.tmp", name);
    fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    out = fd < 0 ? NULL : fdopen(fd, "wb");
  } else {
    out = fopen(name, "wb");
  }
  if (out != NULL) {
    fwrite(data, 1, length, out);
    fclose(out);
    if (byRename) {
      rename(temporary, name);
    }
  }
}

int main(int argc, char** argv) {
  FILE* image;
  char name[8];
  int j;
  byRename = argc == 3 && strcmp(argv[2], "--by-rename") == 0;
  if (argc < 2 || (image = fopen(argv[1], "rb")) == NULL) {
    return 1;
  }
  fputs("PROGRAM DISK\x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd.\n", stdout);
  ReadRun(image, 8, 9, 24);
  WriteFile("ZARERU", buffer, 6144);
  ReadRun(image, 25, 1, 91);
  for (j = 0; j < 13; ++j) {
    snprintf(name, sizeof name, "MA%03d", j + 1);
    WriteFile(name, buffer + 1792 * j, 1792);
  }
  ReadRun(image, 79, 12, 7);
  WriteFile("MB001", buffer, 1792);
  fclose(image);
  return 0;
}
