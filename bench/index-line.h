/* One line of the synthetic disc's index, as both floors read it: the
   directory, blanks, then the description. The line is cut in place; the
   description comes back, or NULL for a line that names no directory. */
#include <string.h>

static char* split_index_line(char* line) {
  line[strcspn(line, "\r\n")] = '\0';
  size_t split = strcspn(line, " \t");
  if (split == 0) return NULL;
  char* description = line + split;
  if (*description != '\0') *description++ = '\0';
  return description + strspn(description, " \t");
}
