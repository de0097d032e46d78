/* Runs a program a number of times, one run after the other, and prints
   the wall-clock seconds of all runs, the largest peak resident size of one
   run in kilobytes (wait4's ru_maxrss, the figure GNU time prints as the
   maximum resident size) and the exit status that every run had ("mixed"
   where they differ; 128 + n for a run ended by signal n).

     measure [-n count] [-i input] [-o output] [-e error] program [args...]

   Standard input, output and error default to /dev/null. The bench script
   measures through this small static program so that neither its own start
   nor its own memory counts: the peak size of a child includes what the
   launcher had mapped before the program took its place. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  long count = 1;
  const char* input = "/dev/null";
  const char* output = "/dev/null";
  const char* error = "/dev/null";
  int opt;
  while ((opt = getopt(argc, argv, "+n:i:o:e:")) != -1) {
    switch (opt) {
      case 'n':
        count = strtol(optarg, NULL, 10);
        break;
      case 'i':
        input = optarg;
        break;
      case 'o':
        output = optarg;
        break;
      case 'e':
        error = optarg;
        break;
      default:
        return 2;
    }
  }
  if (optind >= argc || count < 1) {
    fprintf(stderr,
            "usage: measure [-n count] [-i input] [-o output] [-e error] program [args...]\n");
    return 2;
  }
  char** command = argv + optind;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, input, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  posix_spawn_file_actions_addopen(&files, 2, error, O_WRONLY | O_CREAT | O_TRUNC, 0666);

  long peak = 0;
  int first_status = -1;
  int mixed = 0;
  double start = now();
  for (long run = 0; run < count; ++run) {
    pid_t child;
    int failed = posix_spawn(&child, command[0], &files, NULL, command, environ);
    if (failed != 0) {
      fprintf(stderr, "measure: can't start %s: %s\n", command[0], strerror(failed));
      return 2;
    }
    int status;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) {
      perror("measure: wait4");
      return 2;
    }
    if (usage.ru_maxrss > peak) peak = usage.ru_maxrss;
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (run == 0) first_status = code;
    if (code != first_status) mixed = 1;
  }
  double seconds = now() - start;
  if (mixed) {
    printf("%.6f %ld mixed\n", seconds, peak);
  } else {
    printf("%.6f %ld %d\n", seconds, peak, first_status);
  }
  return 0;
}
