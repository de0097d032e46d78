#include "dos/interp.h"

#include <cerrno>

#include "dos/path.h"
#include "dos/process.h"

namespace dos {

namespace {

void complain(std::string_view what, std::string_view name, int error) {
  err().write(std::string(program_name()) + ": " + std::string(what) + " " + std::string(name) +
              ": " + error_text(error) + "\n");
}

// Copies the bytes of `source` unchanged, as DOS copies files, and puts
// them in place of `target` only once they are all written, so that a
// failed copy leaves an earlier target whole.
void builtin_copy(std::string_view source, std::string_view target) {
  std::unique_ptr<Input> from = open_for_reading(source);
  if (from == nullptr) {
    complain("can't copy", source, errno);
    return;
  }
  std::unique_ptr<NewFile> to = create_file(target);
  if (to == nullptr) {
    complain("can't write", target, errno);
    return;
  }
  // One buffer serves every copy of the run.
  static char buffer[std::size_t{64} * 1024];
  for (;;) {
    long got = from->read(buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      complain("can't copy", source, errno);
      return;
    }
    if (!to->write(buffer, static_cast<std::size_t>(got))) {
      complain("can't write", target, errno);
      return;
    }
  }
  if (!to->commit()) complain("can't write", target, errno);
}

void external_copy(const std::string& interpreter, std::string_view source,
                   std::string_view target) {
  std::string command = "copy " + std::string(source) + " " + std::string(target);
  const char* refusal = nullptr;
  if (command.size() > max_interpreter_command) {
    refusal = "command longer than 123 characters";
  } else if (command.find_first_of(host::interpreter_specials().characters) != std::string::npos) {
    // A DOS interpreter would take these as redirection or a pipe.
    refusal = host::interpreter_specials().named;
  }
  if (refusal != nullptr) {
    err().write(std::string(program_name()) + ": copy not run, " + refusal + "\n");
    return;
  }
  if (int error = host::run_interpreter(interpreter, command)) {
    complain("can't start", interpreter, error);
  }
}

// Whether `path` lies on a drive that DOSDRIVE_X maps.
bool on_mapped_drive(std::string_view path) {
  const char letter = parse_dos_path(path).drive;
  if (letter < 'A' || letter > 'Z') return false;
  char variable[] = "DOSDRIVE_?";
  variable[9] = letter;
  std::optional<std::string_view> value = env(variable);
  return value && !value->empty();
}

}  // namespace

void run_copy(std::string_view source, std::string_view target) {
  std::optional<std::string_view> interpreter = env("COMSPEC");
  // Set and empty: no interpreter, as under DOS without COMSPEC.
  if (interpreter && interpreter->empty()) return;
  // Whatever the copy prints comes after what the program wrote before it.
  out().flush();
  err().flush();
  if (!interpreter || (!host::interpreter_sees_mapped_drives() &&
                       (on_mapped_drive(source) || on_mapped_drive(target)))) {
    builtin_copy(source, target);
  } else {
    external_copy(std::string(*interpreter), source, target);
  }
}

}  // namespace dos
