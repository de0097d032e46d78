// What a copy command may hold when it is handed to a command interpreter.
//
// An interpreter reads its command by a grammar of its own, not as the kit
// reads a path. cmd.exe expands %NAME% (and !NAME! where delayed expansion
// is on), escapes with ^, chains with & and |, redirects with < and >, and
// quotes with "; its copy joins sources with +, takes /X for a switch,
// reads , ; = and the byte 0xFF as blanks, expands * and ?, and opens
// X:\..., \\host\share and \\?\ paths anywhere on the host. The
// directory that a disc's index gives is the one part of the command a
// stranger wrote, so it may hold nothing but plain DOS path text; the rest
// (the drive argument, the list directory) is the operator's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Longest command an external interpreter can be handed: its command tail
// holds a length byte, "/c ", the command and a closing CR in 128 bytes.
constexpr std::size_t max_interpreter_command = 123;

// The characters that the host's interpreter would take for more than the
// words of a command, and how the one line refusing such a command names
// them.
struct Specials {
  const char* characters;
  const char* named;
};

// Why the disc's `directory` may not stand in a command handed to an
// interpreter ("directory holds +"), or nothing where it may. Refused: the
// characters % ^ & | < > " ! + , ; = / * ? and :, every control byte, a
// blank, DEL and 0xFF, a leading \\, a ".." that climbs above where the
// directory starts, and a name ending in a dot, which Windows trims.
std::optional<std::string> disc_directory_refusal(std::string_view directory);

// Why the whole `command` may not be handed to the host's interpreter: too
// long, or holding one of its `specials`; nothing where it may.
std::optional<std::string> command_refusal(std::string_view command, const Specials& specials);

// The name beside `target` that an interpreter writes a copy to before the
// kit puts it in place: the target's last name with its extension made
// "$$$" for `attempt` 0, then "$01" to "$99", a name an 8.3 file system
// holds as well as the target's.
std::string name_beside(std::string_view target, int attempt);

}  // namespace dos
