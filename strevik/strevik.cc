// strevik: prints a header for a file list, built from a format with the
// disc's title and date and runs of fill characters measured on them.
//
//   strevik <cdrom drive letter> <format string>
#include <string>
#include <string_view>

#include "common/disclabel.h"
#include "dos/process/process.h"
#include "strevik/header.h"

namespace {

// Flipped by every balanced run of the format; set at start.
bool balance = true;

constexpr std::string_view usage_text =
    "strevik v. 1.0 - prints file-list headers with the disc's title and date\n"
    "strevik <cdrom drive letter> <format string>\n"
    "example: strevik e: \"#a, #d.  Vandrosk.\""
    "example: strevik e: \"#*-40#a#d]\""
    "Letter  What is means\n"
    " a    disc name\n"
    " d    date\n"
    " *    number of next char, determined by <count>\n"
    " =    balanced number of chars, determined by <count>\n"
    "<count> = <sign> number #a and/or #d ] \n"
    "header builder reads #a and #d from \\cdrom.cfg\n";

[[noreturn]] void usage() {
  dos::fail(dos::err(), usage_text);
}

}  // namespace

int main(int argc, char** argv) {
  dos::start(argc, argv, "strevik");
  dos::answer_help_or_version(usage_text, {.words = {"m:", "#a, #d"}});

  read_disc_label(dos::arg(1), "unable to open file on cdrom ");

  if (auto error = interpret_header(dos::arg(2), disc_label, balance, dos::out())) {
    dos::out().write("parse error in list file format at ``" + std::string(error->at) + "''\n");
    usage();
  }
  dos::end_process(0);
}
