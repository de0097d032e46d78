#include "dos/copy/copy.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "dos/drives/drives.h"
#include "dos/drives/folder-drive.h"
#include "dos/host/host.h"
#include "dos/io/budgets.h"
#include "dos/io/interruption.h"
#include "dos/process/process.h"
#include "dos/text/text.h"

namespace dos {

namespace {

// The one line for a copy that is not run, and why.
void report_not_run(std::string_view reason) {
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

// A file of one copy: its DOS path as the copy was asked for, taken apart
// once, which messages name; and where it was found from the host's side,
// once it was (a source is read inside its drive, which says nothing of
// its host path).
struct CopyFile {
  const DosPath* path = nullptr;
  std::optional<Location> at;
  const DosPath& parsed() const { return *path; }
  std::string_view named() const { return path->text; }
};

// The message for a file that could not be read or written, after the
// line that says where it lies on the host.
void report_failed(DriveTable& drives, std::string_view what, const CopyFile& file, int error) {
  if (file.at) {
    warn_at(what, file.parsed(), *file.at, error, drives);
  } else {
    warn_at(what, file.parsed(), error, drives);
  }
}

// The disc's list that a copy made by another program must match, byte
// for byte, before it is put in place.
struct Original {
  Input& input;
  const CopyFile& source;
};

// What a preview's copy would have done to its target.
Copied copied_as(WouldBe outcome) {
  switch (outcome) {
    case WouldBe::made:
      return Copied::made;
    case WouldBe::left_alone:
      return Copied::left_alone;
    case WouldBe::replaced:
      break;
  }
  return Copied::replaced;
}

// Copies the bytes of `from` unchanged, as DOS copies files, and puts them
// in place of `target` (found from the host's side just now) only once
// they are all written, so that a failed copy leaves an earlier target
// whole. `source` names `from` in messages. The kit's own copy leaves a
// target that already holds its bytes alone; a copy made by another
// program (`original` given) is checked against the disc's list and put
// in place, as DOS copied. A preview reads the bytes and the target as
// the kit's own copy would, and writes nothing.
// Without `target.at`, the built-in copy's target is found here as it is
// opened to be compared.
Copied copy_into_place(DriveTable& drives, Input& from, const CopyFile& source, CopyFile& target,
                       const std::optional<Original>& original, Writing writing) {
  WouldBe would_be = WouldBe::made;
  Result<std::unique_ptr<NewFile>> to;
  if (writing == Writing::previewed) {
    if (!target.at) target.at = resolve(target.parsed(), Intent::create, drives);
    to = preview_file(*target.at, would_be, from.size());
  } else if (!target.at) {
    to = create_copy_target(target.parsed(), drives, from.size(), target.at);
  } else {
    to = create_file(*target.at, drives, original ? WhenEqual::replace : WhenEqual::keep,
                     from.size());
  }
  if (!to.ok()) {
    report_failed(drives, "can't write", target, to.error);
    return Copied::not_made;
  }
  // One buffer serves every copy of the run, and one more every check.
  static char buffer[budget::buffer_bytes];
  static char expected[sizeof buffer];
  for (;;) {
    Result<std::size_t> got = from.read(buffer, sizeof buffer);
    if (!got.ok()) {
      report_failed(drives, "can't copy", source, got.error);
      return Copied::not_made;
    }
    if (original) {
      // At the end of the copy, the original must end too.
      Result<std::size_t> same =
          read_fully(original->input, expected, got.value == 0 ? 1 : got.value);
      if (!same.ok()) {
        report_failed(drives, "can't copy", original->source, same.error);
        return Copied::not_made;
      }
      if (same.value != got.value || std::memcmp(buffer, expected, got.value) != 0) {
        report(std::string(target.named()) +
               " left as it was: the interpreter's copy differs from " +
               std::string(original->source.named()));
        return Copied::not_made;
      }
    }
    if (got.value == 0) break;
    if (int error = to.value->write(buffer, got.value)) {
      report_failed(drives, "can't write", target, error);
      return Copied::not_made;
    }
  }
  if (int error = to.value->commit()) {
    report_failed(drives, "can't write", target, error);
    return Copied::not_made;
  }
  return writing == Writing::previewed ? copied_as(would_be) : Copied::made;
}

// The built-in copy: the source as the read-ahead opened it, or else
// opened here as the kit reads it inside its drive (the one place its
// input comes from), then the target found and the bytes put in place.
Copied builtin_copy(DriveTable& drives, const CopyFile& source, CopyFile& target,
                    std::optional<OpenedSource> opened, Writing writing) {
  Result<std::unique_ptr<Input>> from =
      opened ? std::move(*opened) : open_for_reading(source.parsed(), drives);
  if (!from.ok()) {
    report_failed(drives, "can't copy", source, from.error);
    return Copied::not_made;
  }
  target.at.reset();
  return copy_into_place(drives, *from.value, source, target, std::nullopt, writing);
}

// The source, opened as the kit itself reads it inside its drive, where
// it is reached with no symbolic link on the way: an interpreter follows
// links as the host does, where they may lead off the disc. It is held
// open while the interpreter copies it, and what the interpreter copied
// is checked against it. No input after the line that says why not.
struct HeldSource {
  std::unique_ptr<Input> input;
  DriveNames path;  // the names found on its drive
};
HeldSource source_held_for_interpreter(DriveTable& drives, const CopyFile& source) {
  Result<OpenedAt> file = open_with_no_links(source.parsed(), drives);
  if (file.error == ELOOP && !file.value.path.empty()) {
    report_not_run(std::string(source.named()) + " is reached through a symbolic link");
    return {};
  }
  if (!file.ok()) {
    report_failed(drives, "can't copy", source, file.error);
    return {};
  }
  return {std::move(file.value.input), std::move(file.value.path)};
}

// A name beside the target where nothing stands yet, for the interpreter
// to write to. `file` points at `path`: a Beside is neither copied nor
// moved.
struct Beside {
  Beside() = default;
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;
  std::string name;
  DosPath path;
  CopyFile file;
};

// Finds the target, and a name beside it for `beside`, in the directory
// found for the target; false after the line that says why there is none.
bool find_name_beside(DriveTable& drives, CopyFile& target, Beside& beside) {
  target.at = resolve(target.parsed(), Intent::create, drives);
  const Location& where = *target.at;
  int error = where.error;
  if (error == 0 && !writable(*where.drive)) error = EROFS;
  for (int attempt = 0; error == 0 && attempt < budget::names_tried_beside; ++attempt) {
    beside.name = name_beside(target.named(), attempt);
    beside.path = parse_dos_path(beside.name);
    beside.file = CopyFile{&beside.path, std::nullopt};
    beside.file.at = resolve_in_directory_of(beside.path, target.parsed(), where, drives);
    if (!beside.file.at->ok()) {
      error = beside.file.at->error;
    } else if (!beside.file.at->exists) {
      return true;
    }
  }
  report_failed(drives, "can't write", target, error != 0 ? error : EEXIST);
  return false;
}

// After the interpreter: its copy beside the target put in place of the
// target where it ended with status 0 and holds the bytes of `source`
// (held open as `original`), all of them; dropped otherwise. The status
// alone does not tell: a process killed under Wine ends with status 0.
// True once the copy is in place.
Copied put_in_place(DriveTable& drives, Beside& beside, const CopyFile& source, Input& original,
                    CopyFile& target, bool succeeded) {
  // The interpreter wrote into the directory behind the kit's back: both
  // names are looked at again there, its copy (which it may have made
  // under another case, or not at all) and the target (which may have
  // come or gone meanwhile), not taken from before it ran.
  const Location before = *target.at;
  forget_directory_of(before, drives);
  const Location made =
      resolve_in_directory_of(beside.file.parsed(), target.parsed(), before, drives);
  if (!made.ok() || !made.exists) {
    // Whatever its status, nothing stands where its copy was to be.
    report(std::string(target.named()) + " left as it was: the interpreter made no copy");
    return Copied::not_made;
  }
  beside.file.at = made;
  Copied placed = Copied::not_made;
  if (succeeded) {
    Result<std::unique_ptr<Input>> from = made.drive->open(made.path, Reach::host);
    if (!from.ok()) {
      report_failed(drives, "can't copy", beside.file, from.error);
    } else {
      target.at = resolve_in_directory_of(target.parsed(), target.parsed(), before, drives);
      placed = copy_into_place(drives, *from.value, beside.file, target, Original{original, source},
                               Writing::done);
    }
  } else {
    report(std::string(target.named()) + " left as it was: the interpreter failed");
  }
  if (int error = remove_found(made); error != 0) {
    report("can't remove", beside.name, error);
  }
  return placed;
}

// The path the interpreter is handed for a file the kit found as `found`.
std::string handed_path(const CopyFile& file, const DriveNames& found) {
  return host::path_for_interpreter(file.named(), file.parsed().drive, found.joined());
}

// The command the interpreter is handed: the paths the kit resolved, in
// the form that the host's interpreter reads as the same files, held to
// the characters the kit's own command is held to. "" after the line that
// says why there is none.
std::string handed_command(const CopyFile& source, const DriveNames& source_found,
                           const Beside& beside) {
  const std::string from_path = handed_path(source, source_found);
  const std::string to_path = handed_path(beside.file, beside.file.at->path);
  if (from_path.empty() || to_path.empty()) {
    report_not_run("the current directory has no name in the DOS code page");
    return {};
  }
  std::string command = "copy " + from_path + " " + to_path;
  const Specials specials = host::interpreter_specials();
  if (command.find_first_of(specials.characters) != std::string::npos) {
    report_not_run(specials.named);
    return {};
  }
  return command;
}

// A host path removed where the run is interrupted while it is held.
class HeldName {
 public:
  explicit HeldName(const std::string& path)
      : slot_(path.empty() ? -1 : interruption::hold_name(path)) {}
  ~HeldName() { interruption::release_name(slot_); }
  HeldName(const HeldName&) = delete;
  HeldName& operator=(const HeldName&) = delete;

 private:
  int slot_;
};

Copied interpreter_copy(DriveTable& drives, const std::string& interpreter, const CopyFile& source,
                        CopyFile& target, std::string_view disc_directory, Writing writing) {
  // Every name beside the target is as long as the first and differs from
  // it in "$" and digits only: what is refused for one is for all.
  const std::string source_part = "copy " + std::string(source.named()) + " ";
  std::optional<std::string> refusal =
      command_refusal(source_part + name_beside(target.named(), 0), host::interpreter_specials());
  if (!refusal) refusal = disc_directory_refusal(disc_directory);
  if (refusal) {
    report_not_run(*refusal);
    return Copied::not_made;
  }
  if (std::optional<std::string> not_started =
          host::interpreter_refusal(interpreter, source.parsed().drive)) {
    report_not_run(*not_started);
    return Copied::not_made;
  }
  const HeldSource held = source_held_for_interpreter(drives, source);
  if (held.input == nullptr) return Copied::not_made;
  Beside beside;
  if (!find_name_beside(drives, target, beside)) return Copied::not_made;
  const std::string command = handed_command(source, held.path, beside);
  if (command.empty()) return Copied::not_made;
  // Every check made: a preview judges the copy by the disc's list, which
  // the interpreter's copy must match to be put in place.
  if (writing == Writing::previewed) {
    return copy_into_place(drives, *held.input, source, target, std::nullopt, writing);
  }
  // What the interpreter writes beside the target goes with it where the
  // run is interrupted.
  const std::optional<std::string> beside_host =
      host_path_of(*beside.file.at->drive, beside.file.at->path);
  const HeldName held_name(beside_host ? *beside_host : std::string());
  host::InterpreterRun ran = host::run_interpreter(interpreter, command);
  if (ran.error != 0) {
    // Nothing ran, so nothing can have been left beside the target.
    // COMSPEC names a host file: shown as the kit shows host text.
    report_host_text("can't start ", shown_name(interpreter), ": " + error_text(ran.error));
    return Copied::not_made;
  }
  return put_in_place(drives, beside, source, *held.input, target, ran.succeeded);
}

// Whether the operator asked for COMSPEC's interpreter: where the host
// sets COMSPEC itself, only CDBBS_COPY=comspec asks for it. Nothing where
// CDBBS_COPY holds anything else, which ends the run (check_choice), since
// the operator meant something by it.
std::optional<bool> interpreter_asked(const CopySettings& settings) {
  const std::optional<std::string>& choice = settings.choice;
  if (!choice || choice->empty()) return host::comspec_is_the_operators();
  if (equal_folded(*choice, "comspec")) return true;
  return std::nullopt;
}

}  // namespace

CopySettings copy_settings_from_environment() {
  CopySettings settings;
  if (std::optional<std::string_view> comspec = env("COMSPEC")) settings.comspec = *comspec;
  if (std::optional<std::string_view> choice = env("CDBBS_COPY")) settings.choice = *choice;
  return settings;
}

CopyJob copy_job(std::string source, std::string target, std::string disc_directory) {
  return {take_dos_path(std::move(source)), take_dos_path(std::move(target)),
          std::move(disc_directory)};
}

void reset_copy_job(CopyJob& job, std::string_view source, std::string_view target,
                    std::string_view disc_directory) {
  parse_dos_path_into(job.source, source);
  parse_dos_path_into(job.target, target);
  job.disc_directory.assign(disc_directory);
}

Copier::Copier(CopySettings settings, DriveTable& drives)
    : settings_(std::move(settings)), drives_(drives) {}

bool Copier::copies_are_made() const {
  // Set and empty: no interpreter, as under DOS without COMSPEC.
  return !settings_.comspec || !settings_.comspec->empty();
}

void Copier::check_choice() const {
  if (interpreter_asked(settings_)) return;
  report("CDBBS_COPY must be comspec or unset, not " + shown_name(*settings_.choice));
  end_process(1);
}

Route Copier::route(char from, char to) {
  if (decided_ && decided_->from == from && decided_->to == to) return decided_->route;
  Route route = Route::built_in;
  if (!copies_are_made()) {
    route = Route::none;
  } else if (settings_.comspec) {
    // The built-in copy where no interpreter is asked for, or where a
    // drive is one DOSDRIVE_X maps on a host whose interpreter does not
    // see such drives.
    const std::optional<bool> asked = interpreter_asked(settings_);
    if (!asked) {
      route = Route::refused;
    } else if (*asked && (host::interpreter_sees_mapped_drives() ||
                          (!drives_.is_mapped(from) && !drives_.is_mapped(to)))) {
      route = Route::interpreter;
    }
  }
  decided_ = Decided{from, to, route};
  return route;
}

void Copier::read_ahead(char disc, char lists, const ReadAheadBudget& budget) {
  ahead_.emplace(drives_, disc, route(disc, lists) == Route::built_in, budget);
}

void Copier::start_window(std::vector<CopyJob> jobs) {
  window_ = std::move(jobs);
  routes_.clear();
  sources_.clear();
  for (const CopyJob& job : window_) {
    routes_.push_back(route(job.source.drive, job.target.drive));
    // Only the built-in copy takes its source from the read-ahead.
    sources_.push_back(routes_.back() == Route::built_in ? &job.source : nullptr);
  }
  if (ahead_) ahead_->read(sources_);
}

Copied Copier::copy(std::size_t i, Writing writing) {
  std::optional<OpenedSource> opened;
  if (ahead_) opened = ahead_->take(i);
  return make(window_[i], routes_[i], std::move(opened), writing);
}

Copied Copier::copy(const CopyJob& job, Writing writing) {
  return make(job, route(job.source.drive, job.target.drive), std::nullopt, writing);
}

Copied Copier::make(const CopyJob& job, Route route, std::optional<OpenedSource> opened,
                    Writing writing) {
  const CopyFile from{&job.source, std::nullopt};
  CopyFile to{&job.target, std::nullopt};
  switch (route) {
    case Route::none:
      return Copied::not_made;
    case Route::refused:
      check_choice();  // refused at start already, by the program
      return Copied::not_made;
    case Route::built_in:
      // In place of DOS's "no COMSPEC, no copy": nothing runs, so nothing
      // is flushed, as DOS flushed nothing then.
      return builtin_copy(drives_, from, to, std::move(opened), writing);
    case Route::interpreter:
      break;
  }
  // Whatever the interpreter prints comes after what the program wrote
  // before it.
  out().flush();
  err().flush();
  return interpreter_copy(drives_, *settings_.comspec, from, to, job.disc_directory, writing);
}

}  // namespace dos
