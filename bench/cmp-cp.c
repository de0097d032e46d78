/* A `cmp -s list copy || cp list copy` loop over the areas, in one C
   process: for each area of the index, the list compared with its copy
   byte for byte, and copied over it (truncated and written in place) where
   the two differ or the copy is not there. The copy job alone, as rsync
   does it: no console lines, no control file, no case rule, and none of
   quorvel's promises (a copy is written in place, not put there whole).

     cmp-cp <disc dir> <list dir>

   Reads <disc dir>/_bbs/dirs.txt and <area>/files.bbs as the copy command
   types them; the copy of the n-th area is <list dir>/HCnnn.BBS. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "index-line.h"

static char list[65536], copy[65536];

/* Reads up to `size` bytes, fewer only at the end of the file. */
static ssize_t read_full(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer + got, size - got);
    if (n < 0) return -1;
    if (n == 0) break;
    got += (size_t)n;
  }
  return (ssize_t)got;
}

/* Whether the two files hold the same bytes, as cmp -s tells. */
static int same_bytes(int a, int b) {
  for (;;) {
    ssize_t from_a = read_full(a, list, sizeof list);
    ssize_t from_b = read_full(b, copy, sizeof copy);
    if (from_a < 0 || from_b < 0 || from_a != from_b) return 0;
    if (memcmp(list, copy, (size_t)from_a) != 0) return 0;
    if (from_a == 0) return 1;
  }
}

/* cp: the list written over the copy, from its start. */
static int copied(int from, const char* to) {
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0 || lseek(from, 0, SEEK_SET) != 0) return 0;
  ssize_t got;
  while ((got = read(from, list, sizeof list)) > 0) {
    if (write(out, list, (size_t)got) != got) {
      close(out);
      return 0;
    }
  }
  return close(out) == 0 && got == 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: cmp-cp <disc dir> <list dir>\n");
    return 2;
  }
  char path[4096], target[4096], line[1024];
  snprintf(path, sizeof path, "%s/_bbs/dirs.txt", argv[1]);
  FILE* index = fopen(path, "r");
  if (index == NULL) {
    perror(path);
    return 1;
  }
  long number = 0;
  while (fgets(line, sizeof line, index) != NULL) {
    if (strncmp(line, "---", 3) == 0) break;
    if (split_index_line(line) == NULL) continue;
    ++number;
    int n = snprintf(path, sizeof path, "%s%s/files.bbs", argv[1], line);
    for (char* c = path + strlen(argv[1]); c < path + n; ++c) {
      if (*c == '\\') *c = '/';
    }
    snprintf(target, sizeof target, "%s/HC%03ld.BBS", argv[2], number);
    int in = open(path, O_RDONLY);
    if (in < 0) {
      perror(path);
      return 1;
    }
    int old = open(target, O_RDONLY);
    int equal = old >= 0 && same_bytes(in, old);
    if (old >= 0) close(old);
    if (!equal && !copied(in, target)) {
      perror(target);
      return 1;
    }
    close(in);
  }
  fclose(index);
  return 0;
}
