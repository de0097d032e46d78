// The command interpreter, which a program asks to copy a file.
//
// COMSPEC chooses it. Not set: the built-in copy copies in-process. Set and
// empty: there is no interpreter and nothing is copied. Set to a program:
// that program is started with "/c" and the copy command, without any host
// shell, and waited for, where the operator chose it: on a POSIX host only
// the operator sets COMSPEC; on Windows the system sets it for every
// program, so there the interpreter is used only where CDBBS_COPY is
// "comspec", and the built-in copy otherwise. On a host whose interpreter
// does not see the drives DOSDRIVE_X maps (Windows), a copy to or from
// such a drive is made by the built-in copy even then.
//
// What an interpreter is handed is held to plain DOS paths (copy-command.h),
// its source must be one the kit itself reads inside the disc, with no
// link on the way, and it writes beside the target: the kit puts its copy
// in place only once it has ended with status 0, so that an interpreter
// that fails or is killed leaves an earlier list copy whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dos/copy/copy-command.h"
#include "dos/copy/read-ahead.h"

namespace dos {

// Whether a copy writes, or only tells what it would do: a preview makes
// every check and prints every line of a copy, reading its source and the
// target there, and writes nothing. The interpreter is not started in a
// preview: its copy is judged as the built-in copy would make it.
enum class Writing { done, previewed };

// What became of one copy. A copy that writes tells only made or not
// made; a preview tells what it would do to the target.
enum class Copied { not_made, made, left_alone, replaced };

// Runs "copy <source> <target>" and waits for it. `disc_directory` is the
// part of `source` that the disc gave. A failure is reported on standard
// error, by the kit or by the interpreter; the result tells whether the
// copy was made, for the run's count of copies not made. `opened`: the
// source as a ReadAhead opened it, which the built-in copy takes in place
// of opening it.
Copied run_copy(std::string_view source, std::string_view target, std::string_view disc_directory,
                std::optional<OpenedSource> opened = std::nullopt, Writing writing = Writing::done);

// Whether a run makes copies at all: not where COMSPEC is set and empty.
bool copies_are_made();

// Ends the run with its line and status 1 where CDBBS_COPY holds anything
// but its two words (unset or empty, and comspec), whether or not COMSPEC
// is set: a program checks it at start, before anything is written.
void check_copy_choice();

// Whether a copy from `source` to `target` is made, and by the built-in
// copy, as run_copy would make it; false where CDBBS_COPY holds a choice
// that check_copy_choice refuses.
bool copies_in_process(std::string_view source, std::string_view target);

}  // namespace dos
