// The command interpreter, which a program asks to copy a file.
//
// COMSPEC chooses it. Not set: the built-in interpreter copies in-process.
// Set and empty: there is no interpreter and nothing is copied. Set to a
// program: that program is started with "/c" and the copy command, without
// any host shell, and waited for. On a host whose interpreter does not see
// the drives DOSDRIVE_X maps (Windows), a copy to or from such a drive is
// made by the built-in copy even where COMSPEC names a program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dos {

// Longest command an external interpreter can be handed: its command tail
// holds a length byte, "/c ", the command and a closing CR in 128 bytes.
constexpr std::size_t max_interpreter_command = 123;

// Runs "copy <source> <target>" and waits for it. The outcome is not
// returned: the interpreter reports what goes wrong on standard error.
void run_copy(std::string_view source, std::string_view target);

namespace host {

// Starts `interpreter` with the arguments "/c" and `command`, with the
// process's environment and the default signal dispositions, and waits
// for it to end. 0, or the errno value of a failure to start it.
int run_interpreter(const std::string& interpreter, const std::string& command);

// The characters that the host's interpreter would take for more than the
// words of a copy command, and how the one line refusing such a command
// names them.
struct Specials {
  const char* characters;
  const char* named;
};
Specials interpreter_specials();

// Whether the interpreter finds DOSDRIVE_X's drives as the kit does.
bool interpreter_sees_mapped_drives();

}  // namespace host

}  // namespace dos
