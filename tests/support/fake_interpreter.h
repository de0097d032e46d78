// The interpreters the tests hand quorvel in COMSPEC in place of a DOS
// one: small shell programs, each made by a maker named for what it does,
// at fake/COMMAND in a scratch tree, and given by its host path. What
// they read and write is named by the environment of the run (LOG, LIST,
// ...), as each maker says.
#pragma once

#include <filesystem>
#include <string>

#include "run.h"

namespace kit_test::fake_interpreter {

// The program `body` at fake/COMMAND in `scratch`, runnable; its path.
inline std::string make(const Scratch& scratch, const std::string& body) {
  scratch.write("fake/COMMAND", "#!/bin/sh\n" + body);
  std::filesystem::permissions(scratch / "fake/COMMAND", std::filesystem::perms::owner_all);
  return (scratch / "fake/COMMAND").string();
}

// Appends its arguments to $LOG, each in brackets, and a line end.
inline std::string logging_arguments_bracketed(const Scratch& scratch) {
  return make(scratch,
              "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$LOG\"\necho >> \"$LOG\"\n");
}

// Appends its arguments to $LOG, each followed by "|".
inline std::string logging_arguments_joined(const Scratch& scratch) {
  return make(scratch, "printf '%s|' \"$@\" >> \"$LOG\"\n");
}

// Appends "ran" to $LOG.
inline std::string noting_each_start(const Scratch& scratch) {
  return make(scratch, "echo ran >> \"$LOG\"\n");
}

// Appends the name of the copy it is handed to $LOG and writes the list
// $LIST there on drive C: ($DOSDRIVE_C/BBS/CD) as $HOW says: whole; the
// first 5 bytes, then fails (failed), is killed (killed) or ends well
// (short); or nothing, ending with status $STATUS (none).
inline std::string copying_as_told(const Scratch& scratch) {
  return make(scratch,
              "out=\"$DOSDRIVE_C/BBS/CD/${2##*\\\\}\"\n"
              "echo \"${2##*\\\\}\" >> \"$LOG\"\n"
              "case $HOW in\n"
              "  whole) cat \"$LIST\" > \"$out\" ;;\n"
              "  failed) head -c 5 \"$LIST\" > \"$out\"; exit 1 ;;\n"
              "  killed) head -c 5 \"$LIST\" > \"$out\"; kill -KILL $$ ;;\n"
              "  short) head -c 5 \"$LIST\" > \"$out\" ;;\n"
              "  none) exit \"$STATUS\" ;;\n"
              "esac\n");
}

// Appends the command it is handed to $LOG, a line each, and copies the
// list $LIST to the name that command ends in, in $DOSDRIVE_C.
inline std::string logging_and_copying_one_list(const Scratch& scratch) {
  return make(scratch,
              "printf '%s\\n' \"$2\" >> \"$LOG\"\n"
              "cat \"$LIST\" > \"$DOSDRIVE_C/${2##*\\\\}\"\n");
}

// Writes the signals it started with ignored and blocked to $LOG.
inline std::string telling_its_signals(const Scratch& scratch) {
  return make(scratch, "grep -E '^(SigIgn|SigBlk)' /proc/self/status > \"$LOG\"\n");
}

// Appends to $LOG whether HCDAREAS.CTL in its work folder is still $EARLIER
// ("whole") or not ("changed"), and at its 30th start kills its parent.
inline std::string watching_the_control_file_then_killing(const Scratch& scratch) {
  return make(scratch,
              "if cmp -s HCDAREAS.CTL \"$EARLIER\"; then echo whole; else echo changed; fi"
              " >> \"$LOG\"\n"
              "[ \"$(wc -l < \"$LOG\")\" -lt 30 ] || kill -KILL \"$PPID\"\n");
}

// Makes no copy, but counts its starts in $COUNT; at the 30th it writes
// its process number to $CHILD, makes the name beside the target it was
// handed in $LISTS, sends its parent `signal` and waits to be stopped.
inline std::string signalling_at_the_30th(const Scratch& scratch, int signal) {
  return make(scratch,
              "set -- $2\n"
              "echo x >> \"$COUNT\"\n"
              "[ \"$(wc -l < \"$COUNT\")\" -ge 30 ] || exit 0\n"
              "echo \"$$\" > \"$CHILD\"\n"
              ": > \"$LISTS/${3##*\\\\}\"\n"
              "kill -" +
                  std::to_string(signal) +
                  " \"$PPID\"\n"
                  "exec sleep 30\n");
}

}  // namespace kit_test::fake_interpreter
