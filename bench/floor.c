/* The floor for quorvel's run: one process that only does what cannot be
   left out. It reads the index, copies each area's FILES.BBS to HCnnn.BBS
   with open, read, write and close, and writes a control file of the same
   bytes through stdio. With -l it also prints quorvel's two console lines
   per area through stdio, the progress line on standard output (buffered)
   and the executing line on standard error (unbuffered), before the copy.
   No case-insensitive lookup, no temporary files, no comparison: a copy
   already there is truncated and written again.

     floor [-l] <disc dir> <list dir> <DOS list dir> <control file> */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "index-line.h"

static char buffer[65536];

static void copy(const char* from, const char* to) {
  int in = open(from, O_RDONLY);
  int out = in < 0 ? -1 : open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) {
    perror(from);
    exit(1);
  }
  ssize_t got;
  while ((got = read(in, buffer, sizeof buffer)) > 0) {
    if (write(out, buffer, (size_t)got) != got) {
      perror(to);
      exit(1);
    }
  }
  close(in);
  if (close(out) != 0) {
    perror(to);
    exit(1);
  }
}

int main(int argc, char** argv) {
  int lines = argc > 1 && strcmp(argv[1], "-l") == 0;
  argc -= lines;
  argv += lines;
  if (argc != 5) {
    fprintf(stderr, "usage: floor [-l] <disc dir> <list dir> <DOS list dir> <control file>\n");
    return 2;
  }
  const char* disc = argv[1];
  const char* lists = argv[2];
  const char* dos_lists = argv[3];
  char path[4096];
  snprintf(path, sizeof path, "%s/_BBS/DIRS.TXT", disc);
  FILE* index = fopen(path, "r");
  FILE* control = fopen(argv[4], "w");
  if (index == NULL || control == NULL) {
    perror("floor");
    return 1;
  }
  fputs(
      "% Areas file of Vandrosk.\r\n% Synthetic Disc CDROM, January 1995.\r\n"
      "% Created by Quorvel\r\n\r\n",
      control);
  char line[512];
  int number = 0;
  while (fgets(line, sizeof line, index) != NULL) {
    if (strncmp(line, "---", 3) == 0) break;
    char* description = split_index_line(line);
    if (description == NULL) continue;
    char from[4096], to[4096];
    int n = snprintf(from, sizeof from, "%s%s/FILES.BBS", disc, line);
    for (char* c = from + strlen(disc); c < from + n; ++c) {
      if (*c == '\\') *c = '/';
    }
    ++number;
    if (lines) {
      printf("[%03d] M:%s >> %s\r\n", number, line, description);
      fprintf(stderr, "executing ``copy %s\\files.bbs %s\\HC%03d.BBS''\r\n", line, dos_lists,
              number);
    }
    snprintf(to, sizeof to, "%s/HC%03d.BBS", lists, number);
    copy(from, to);
    fprintf(control,
            "Area HC%03d\r\n        Access           Disgrace/S\r\n"
            "        FileInfo         %s\r\n        Download         M:%s\r\n"
            "        FileList         %s\\HC%03d.BBS\r\nEnd Area\r\n\r\n",
            number, description, line, dos_lists, number);
  }
  if (fclose(control) != 0) {
    perror(argv[4]);
    return 1;
  }
  return 0;
}
