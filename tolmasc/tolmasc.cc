// tolmasc: prints the directory-list record of one file area. The index
// file path and the CD path come from the command line; the description is
// the rest of the first index line on standard input that begins with the
// area path.
#include <string>
#include <string_view>

#include "dos/process/process.h"
#include "tolmasc/listline.h"

namespace {

constexpr std::string_view usage_text =
    "usage: tolmasc <index file path> <cdrom drive letter> <file area path>\n";

[[noreturn]] void usage() {
  dos::fail(dos::err(), usage_text);
}

}  // namespace

int main(int argc, char** argv) {
  dos::start(argc, argv, "tolmasc");
  dos::answer_help_or_version(usage_text,
                              {.words = {"C:\\MAX\\CDAREAS\\HC001.BBS", "m:", "\\OS2\\UTIL"},
                               .redirection = "< dirs.txt",
                               .maps_drive = false});

  std::string index_path = tolmasc::path_column(dos::arg(1));
  std::string cd_path = tolmasc::cd_path_column(dos::arg(2), dos::arg(3));
  std::string_view area_path = dos::arg(3);
  std::string_view key = tolmasc::area_key(area_path);
  if (key.empty()) {
    dos::err().write("\atolmasc: no area path found.\n");
    usage();
  }

  // The first matching line ends the reading, even with no description.
  // A line longer than line_limit is cut there and the rest of it skipped,
  // so it never turns into further lines.
  std::string_view description;
  dos::TextReader& input = dos::in();
  while (auto line = input.read_line(tolmasc::line_limit)) {
    if (tolmasc::line_matches(*line, key)) {
      description = tolmasc::description(*line, key.size());
      break;
    }
  }
  if (description.empty()) {
    dos::fail(dos::err(), "no area found:\n" + std::string(area_path) + "\n");
  }

  dos::out().write(tolmasc::record(index_path, cd_path, description));
  dos::end_process(0);
}
