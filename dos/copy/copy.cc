#include "dos/copy/copy.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "dos/drives/drives.h"
#include "dos/process/process.h"
#include "dos/text/text.h"

namespace dos {

namespace {

void refuse(std::string_view reason) {
  report("copy not run, " + std::string(reason));
}

// Reads `size` bytes, fewer only at the end.
Result<std::size_t> read_fully(Input& from, char* data, std::size_t size) {
  std::size_t have = 0;
  while (have < size) {
    Result<std::size_t> got = from.read(data + have, size - have);
    if (!got.ok()) return got;
    if (got.value == 0) break;
    have += got.value;
  }
  return {have};
}

// The disc's list that a copy made by another program must match, byte
// for byte, before it is put in place.
struct Original {
  Input& input;
  std::string_view name;
};

// The message for a file that could not be read or written, after the
// line that says where it lies on the host.
void report_failed(std::string_view what, std::string_view dos_path, int error) {
  report_place(dos_path, error);
  report(what, dos_path, error);
}

// Copies the bytes of `from` unchanged, as DOS copies files, and puts them
// in place of `target` only once they are all written, so that a failed
// copy leaves an earlier target whole. `source` names `from` in messages.
// The kit's own copy leaves a target that already holds its bytes alone;
// a copy made by another program (`original` given) is checked against
// the disc's list and put in place, as DOS copied. True once the target
// holds the copy.
bool copy_into_place(Input& from, std::string_view source, std::string_view target,
                     const std::optional<Original>& original = std::nullopt) {
  Result<std::unique_ptr<NewFile>> to =
      create_file(target, drives(), original ? WhenEqual::replace : WhenEqual::keep, from.size());
  if (!to.ok()) {
    report_failed("can't write", target, to.error);
    return false;
  }
  // One buffer serves every copy of the run, and one more every check.
  static char buffer[std::size_t{64} * 1024];
  static char expected[sizeof buffer];
  for (;;) {
    Result<std::size_t> got = from.read(buffer, sizeof buffer);
    if (!got.ok()) {
      report_failed("can't copy", source, got.error);
      return false;
    }
    if (original) {
      // At the end of the copy, the original must end too.
      Result<std::size_t> same =
          read_fully(original->input, expected, got.value == 0 ? 1 : got.value);
      if (!same.ok()) {
        report_failed("can't copy", original->name, same.error);
        return false;
      }
      if (same.value != got.value || std::memcmp(buffer, expected, got.value) != 0) {
        report(std::string(target) + " left as it was: the interpreter's copy differs from " +
               std::string(original->name));
        return false;
      }
    }
    if (got.value == 0) break;
    if (int error = to.value->write(buffer, got.value)) {
      report_failed("can't write", target, error);
      return false;
    }
  }
  if (int error = to.value->commit()) {
    report_failed("can't write", target, error);
    return false;
  }
  return true;
}

bool builtin_copy(std::string_view source, std::string_view target,
                  std::optional<OpenedSource> opened) {
  Result<std::unique_ptr<Input>> from = opened ? std::move(*opened) : open_for_reading(source);
  if (!from.ok()) {
    report_failed("can't copy", source, from.error);
    return false;
  }
  return copy_into_place(*from.value, source, target);
}

// The source, opened as the kit itself reads it inside its drive, where
// it is reached with no symbolic link on the way: an interpreter follows
// links as the host does, where they may lead off the disc. It is held
// open while the interpreter copies it, and what the interpreter copied
// is checked against it. No input after the line that says why not.
struct HeldSource {
  std::unique_ptr<Input> input;
  std::string path;  // the names found on its drive
};
HeldSource source_held_for_interpreter(std::string_view source) {
  Location found = resolve(source, Intent::open);
  if (!found.ok()) {
    report_failed("can't copy", source, found.error);
    return {};
  }
  Result<std::unique_ptr<Input>> file = found.drive->open(found.path, Reach::no_links);
  if (file.error == ELOOP) {
    refuse(std::string(source) + " is reached through a symbolic link");
    return {};
  }
  if (!file.ok()) {
    report_failed("can't copy", source, file.error);
    return {};
  }
  return {std::move(file.value), std::move(found.path)};
}

// A name beside `target` where nothing stands yet, for the interpreter to
// write to, and the names found for it on its drive; no name after the
// line that says why there is none.
struct Beside {
  std::string name;
  std::string path;
};
Beside free_name_beside(std::string_view target) {
  Location where = resolve(target, Intent::create);
  int error = where.error;
  if (error == 0 && !where.drive->writable()) error = EROFS;
  for (int attempt = 0; error == 0 && attempt < 100; ++attempt) {
    std::string beside = name_beside(target, attempt);
    Location taken = resolve(beside, Intent::create);
    if (!taken.ok()) {
      error = taken.error;
    } else if (!taken.exists) {
      return {std::move(beside), std::move(taken.path)};
    }
  }
  report_failed("can't write", target, error != 0 ? error : EEXIST);
  return {};
}

// After the interpreter: its copy at `beside` put in place of `target`
// where it ended with status 0 and holds the bytes of `source` (held
// open as `original`), all of them; dropped otherwise. The status alone
// does not tell: a process killed under Wine ends with status 0. True once
// the copy is in place.
bool put_in_place(std::string_view beside, std::string_view source, Input& original,
                  std::string_view target, bool succeeded) {
  // The interpreter wrote into the directory behind the kit's back.
  forget_directory_of(beside);
  Location made = resolve(beside, Intent::create);
  if (!made.ok() || !made.exists) {
    // Whatever its status, nothing stands where its copy was to be.
    report(std::string(target) + " left as it was: the interpreter made no copy");
    return false;
  }
  bool placed = false;
  if (succeeded) {
    Result<std::unique_ptr<Input>> from = made.drive->open(made.path, Reach::host);
    if (!from.ok()) {
      report_failed("can't copy", beside, from.error);
    } else {
      placed = copy_into_place(*from.value, beside, target, Original{original, source});
    }
  } else {
    report(std::string(target) + " left as it was: the interpreter failed");
  }
  if (int error = made.drive->remove(made.path); error != 0) {
    report("can't remove", beside, error);
  }
  return placed;
}

// The command the interpreter is handed: the paths the kit resolved, in
// the form that the host's interpreter reads as the same files, held to
// the characters the kit's own command is held to. "" after the line that
// says why there is none. `source` and `beside` come with the names the
// kit found for them.
std::string handed_command(std::string_view source, const std::string& source_found,
                           const Beside& beside) {
  const std::string from_path = host::path_for_interpreter(source, source_found);
  const std::string to_path = host::path_for_interpreter(beside.name, beside.path);
  if (from_path.empty() || to_path.empty()) {
    refuse("the current directory has no name in the DOS code page");
    return {};
  }
  std::string command = "copy " + from_path + " " + to_path;
  const Specials specials = host::interpreter_specials();
  if (command.find_first_of(specials.characters) != std::string::npos) {
    refuse(specials.named);
    return {};
  }
  return command;
}

bool interpreter_copy(const std::string& interpreter, std::string_view source,
                      std::string_view target, std::string_view disc_directory) {
  // Every name beside the target is as long as the first and differs from
  // it in "$" and digits only: what is refused for one is for all.
  const std::string source_part = "copy " + std::string(source) + " ";
  std::optional<std::string> refusal =
      command_refusal(source_part + name_beside(target, 0), host::interpreter_specials());
  if (!refusal) refusal = disc_directory_refusal(disc_directory);
  if (refusal) {
    refuse(*refusal);
    return false;
  }
  if (std::optional<std::string> not_started =
          host::interpreter_refusal(interpreter, parse_dos_path(source).drive)) {
    refuse(*not_started);
    return false;
  }
  const HeldSource held = source_held_for_interpreter(source);
  if (held.input == nullptr) return false;
  const Beside beside = free_name_beside(target);
  if (beside.name.empty()) return false;
  const std::string command = handed_command(source, held.path, beside);
  if (command.empty()) return false;
  host::InterpreterRun ran = host::run_interpreter(interpreter, command);
  if (ran.error != 0) {
    // Nothing ran, so nothing can have been left beside the target.
    // COMSPEC names a host file: shown as the kit shows host text.
    report_host_text("can't start ", shown_name(interpreter), ": " + error_text(ran.error));
    return false;
  }
  return put_in_place(beside.name, source, *held.input, target, ran.succeeded);
}

// Whether `path` lies on a drive that DOSDRIVE_X maps.
bool on_mapped_drive(std::string_view path) {
  return drives().is_mapped(parse_dos_path(path).drive);
}

// Whether the operator asked for COMSPEC's interpreter: where the host
// sets COMSPEC itself, only CDBBS_COPY=comspec asks for it. Any other value
// of CDBBS_COPY ends the run, since the operator meant something by it.
bool interpreter_chosen() {
  std::optional<std::string_view> choice = env("CDBBS_COPY");
  if (!choice || choice->empty()) return host::comspec_is_the_operators();
  if (equal_folded(*choice, "comspec")) return true;
  report("CDBBS_COPY must be comspec or unset, not " + shown_name(*choice));
  end_process(1);
}

}  // namespace

bool copies_are_made() {
  // Set and empty: no interpreter, as under DOS without COMSPEC.
  std::optional<std::string_view> comspec = env("COMSPEC");
  return !comspec || !comspec->empty();
}

bool copies_in_process() {
  std::optional<std::string_view> comspec = env("COMSPEC");
  if (!comspec) return true;
  std::optional<std::string_view> choice = env("CDBBS_COPY");
  return !comspec->empty() && (!choice || choice->empty()) && !host::comspec_is_the_operators();
}

bool run_copy(std::string_view source, std::string_view target, std::string_view disc_directory,
              std::optional<OpenedSource> opened) {
  if (!copies_are_made()) return false;
  std::optional<std::string_view> comspec = env("COMSPEC");
  if (!comspec || !interpreter_chosen() ||
      (!host::interpreter_sees_mapped_drives() &&
       (on_mapped_drive(source) || on_mapped_drive(target)))) {
    // In place of DOS's "no COMSPEC, no copy": nothing runs, so nothing is
    // flushed, as DOS flushed nothing then.
    return builtin_copy(source, target, std::move(opened));
  }
  // Whatever the interpreter prints comes after what the program wrote
  // before it.
  out().flush();
  err().flush();
  return interpreter_copy(std::string(*comspec), source, target, disc_directory);
}

}  // namespace dos
