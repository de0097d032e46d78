// The process as DOS gives it to a program: its command line, its
// environment and its end.
#pragma once

#include <optional>
#include <string_view>

namespace dos {

// Sets up the standard streams for `program`, whose name prefixes the
// host layer's own messages. Call first in main.
void start(int argc, char** argv, const char* program);
const char* program_name();

// The words of the command line after the program name, as the host shell
// split them, counted from 1. An argument that was not given reads as an
// empty text; an empty word counts as given.
int arg_count();
std::string_view arg(int index);

// An environment variable: nothing when it is not set, an empty text when
// it is set and empty.
std::optional<std::string_view> env(const char* name);

// Ends the process: standard output is flushed first, then every file still
// open is closed (and, not being committed, discarded). A failed flush of
// standard output is reported and turns the status into 1.
[[noreturn]] void exit(int status);

}  // namespace dos
