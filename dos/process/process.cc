/*
 * Holds the process-wide state that the rest of the program reads: the program's name, its
 * arguments and the three standard streams, each stream built on first use and kept. The start
 * function fills that state, so it has to run before arguments are read or messages are written.
 * Messages go through err() under the saved name, and the fatal paths here meet in end_process,
 * which hands over to the host layer.
 */
#include "dos/process/process.h"

#include <new>
#include <string>

#include "dos/host/host.h"
#include "dos/io/interruption.h"

namespace dos {

namespace {

std::vector<std::string> saved_args;
// The pointer is kept, not a copy, so the text given to start must last as long as the run.
const char* saved_program = "";

// Out of memory anywhere is one message and status 1. The message is
// written in pieces that need no memory of their own.
void out_of_memory() {
  // With the handler gone, a further failed allocation throws instead of entering this function
  // again.
  std::set_new_handler(nullptr);
  err().write(saved_program);
  err().write(": out of memory\n");
  dos::end_process(1);
}

}  // namespace

void start(int argc, char** argv, const char* program) {
  // Set before the arguments are fetched: on Windows that step can report a character the code
  // page lacks and end the run, and the message needs the name.
  saved_program = program;
  host::start();
  saved_args = host::arguments(argc, argv);
  // Made now, while there is memory, so that any message can be written
  // and the end of the process never finds them unmade.
  err();
  out();
  std::set_new_handler(out_of_memory);
}

const char* program_name() {
  return saved_program;
}

void answer_help_or_version(std::string_view usage, const HelpExample& example) {
  if (arg_count() != 1) return;
  if (arg(1) == "--help") {
    out().write(usage);
    out().write(host::help_lines(saved_program, example));
  } else if (arg(1) == "--version") {
    out().write(std::string(saved_program) + " (cdbbs-kit) " KIT_VERSION "\n");
  } else {
    return;
  }
  end_process(0);
}

bool standard_streams_shared() {
  static const bool shared = host::standard_streams_shared();
  return shared;
}

int arg_count() {
  return static_cast<int>(saved_args.size());
}

std::string_view arg(int index) {
  // Index 1 is saved_args[0]; with two arguments, 0, -1 and 3 all give an empty view.
  if (index < 1 || index > arg_count()) return {};
  return saved_args[static_cast<std::size_t>(index - 1)];
}

std::optional<std::string_view> env(const char* name) {
  // On Windows the view points at a kept value that a later call for the same name may change or
  // erase; copy it to hold it longer.
  return host::env(name);
}

TextReader& in() {
  static TextReader reader(host::standard_input());
  return reader;
}

TextWriter& out() {
  static TextWriter writer =
      host::output_terminal() != nullptr
          ? TextWriter(*host::output_terminal(), "standard output", report_write_failure)
          : TextWriter(host::standard_output(), TextWriter::Buffering::blocks, "standard output",
                       report_write_failure);
  return writer;
}

TextWriter& err() {
  // No failure handler here: report_write_failure itself writes to this stream.
  static TextWriter writer = host::error_terminal() != nullptr
                                 ? TextWriter(*host::error_terminal(), "standard error", nullptr)
                                 : TextWriter(host::standard_error(), TextWriter::Buffering::none,
                                              "standard error", nullptr);
  return writer;
}

void report(std::string_view text) {
  err().write(std::string(program_name()) + ": " + std::string(text) + "\n");
}

void report(std::string_view what, std::string_view name, int error) {
  report(std::string(what) + " " + std::string(name) + ": " + error_text(error));
}

void report_host_text(std::string_view before, std::string_view host, std::string_view after) {
  // DOS text on either side of the host text, each written as what it is.
  err().write(std::string(program_name()) + ": " + std::string(before));
  err().write_host(host);
  err().write(std::string(after) + "\n");
}

void report_host(std::string_view shown) {
  err().write_host(std::string(program_name()) + ": " + std::string(shown) + "\n");
}

void fail(TextWriter& stream, std::string_view message) {
  stream.write(message);
  end_process(1);
}

void report_write_failure(TextWriter& failed, int error) {
  report("can't write", failed.display_name(), error);
  end_process(1);
}

void say_when_interrupted(std::string_view before, std::string_view after) {
  interruption::say(before, after);
}

void interruption_count(long done) {
  interruption::count(done);
}

void hold_interruptions() {
  host::hold_interruptions();
}

void end_process(int status) {
  // A false flush turns only status 0 into 1; a status of 2 passes through this line unchanged.
  if (!out().flush() && status == 0) status = 1;
  TextFile::discard_all();
  host::end(status);
}

}  // namespace dos
