// Files on the operator's side replaced whole: a new file is written beside
// its target and put in its place only when it is complete, so that a
// failed or interrupted run leaves an earlier file as it was.
//
// Where the target does not exist yet and the host allows it, the file has
// no name until then, so that nothing of it is left if the process ends
// first; otherwise it has a hidden name beside the target,
// ".<name>.<process>.<n>.tmp". Links at the target are followed as the host
// follows them, so that a link keeps pointing at the replaced file; a
// replaced file keeps its mode, owner and group where the host keeps such
// things and the process may set them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dos/io/io.h"

namespace dos {

// Starts the file that replaces the one at host path `target` once it is
// committed. EISDIR where the target is a directory. `known_absent`: the
// caller has just found nothing at `target`, no link either, so it is not
// looked at again.
Result<std::unique_ptr<NewFile>> start_replacing(const std::string& target, bool known_absent);

// A new file that leaves its target as it is, mode, owner and time with
// it, where the target already holds exactly the bytes written: `earlier`
// reads the target alongside the writes, and the file that replaces it is
// started by `start` only once the two part. The bytes agreed on so far
// are held back to be written then, up to a budget past which the target
// is replaced whether equal or not.
std::unique_ptr<NewFile> replacing_unless_equal(
    std::unique_ptr<Input> earlier, std::function<Result<std::unique_ptr<NewFile>>()> start);

}  // namespace dos
