// quorvel: writes the BBS area control file HCDAREAS.CTL from a disc's
// index, one area per directory, and copies each directory's FILES.BBS
// into the BBS's list directory.
#include <cstdint>
#include <memory>
#include <string>

#include "common/disclabel.h"
#include "dos/chars.h"
#include "dos/interp.h"
#include "dos/path.h"
#include "dos/process.h"
#include "quorvel/areas.h"

namespace {

constexpr std::string_view usage_text =
    "Usage:\n"
    "quorvel <cd-rom> <Directory for FILES.BBS files> [starting area number]\n"
    "Example:\n"
    "quorvel m: C:\\MAX\\CDAREAS\n"
    "quorvel m: C:\\MAX\\CDAREAS 100\n"
    "1 is default starting area.\n";

constexpr std::string_view control_file = "HCDAREAS.CTL";

[[noreturn]] void control_file_failed(dos::TextWriter&, int) {
  dos::fail(dos::out(), "Can't write area file (hcdareas.ctl)\n");
}

// The area number before the first area: the starting number minus one.
std::int32_t number_before_first(std::string_view typed) {
  std::int32_t start = quorvel::parse_start_number(typed);
  if (start == 0) {
    dos::fail(dos::err(), "''" + std::string(typed) + "'' is not a starting area number\n");
  }
  return start - 1;
}

// Copies the area's file list and writes its block.
void make_area(dos::TextWriter& control, std::int32_t number, const quorvel::IndexLine& line,
               const std::string& drive, const std::string& list_directory) {
  std::string list_copy = quorvel::list_copy_path(list_directory, number);
  if (list_copy.size() > quorvel::field_limit) {
    dos::fail(dos::out(), "List copy path too long (over 79 characters): " + list_copy + "\n");
  }
  dos::err().write(quorvel::executing_line(line.directory, list_copy));
  dos::run_copy(drive + std::string(line.directory) + "\\files.bbs", list_copy, line.directory);
  control.write(quorvel::area_block(quorvel::area_name(number), line.description,
                                    drive + std::string(line.directory), list_copy));
}

}  // namespace

int main(int argc, char** argv) {
  dos::start(argc, argv, "quorvel");
  if (dos::arg_count() < 2) dos::fail(dos::out(), usage_text);
  const std::string drive = dos::upper_case(dos::arg(1));
  const std::string list_directory = dos::upper_case(dos::arg(2));

  read_disc_label(drive, "Unable to open file on CDROM ");
  std::int32_t number = dos::arg_count() == 3 ? number_before_first(dos::arg(3)) : 0;

  const std::string index_path = drive + "\\_bbs\\dirs.txt";
  std::unique_ptr<dos::TextReader> index;
  if (index_path.size() <= quorvel::field_limit) index = dos::open_text(index_path).value;
  if (index == nullptr) dos::fail(dos::out(), "Can't open index file " + index_path + "\n");

  std::unique_ptr<dos::TextFile> control = dos::create_text(control_file).value;
  if (control == nullptr) control_file_failed(dos::out(), 0);
  control->writer().on_failure(control_file_failed);
  control->writer().write(quorvel::control_header(disc_label));

  while (auto piece = index->read_piece(quorvel::index_piece_limit)) {
    quorvel::IndexLine line = quorvel::split_index_line(*piece);
    if (line.kind == quorvel::IndexLine::Kind::end) break;
    if (line.kind == quorvel::IndexLine::Kind::skip) continue;
    ++number;
    dos::out().write(quorvel::progress_line(number, drive, line.directory, line.description));
    make_area(control->writer(), number, line, drive, list_directory);
  }
  // Areas after a read error would be missing: no control file is better
  // than one that silently lacks them.
  if (index->read_error()) dos::fail(dos::out(), "Can't read index file " + index_path + "\n");
  // The console lines still in the buffer go out before the control file
  // is put in place: where they cannot be written the run ends with status
  // 1, and a failed run leaves the earlier control file whole.
  dos::out().flush();
  control->commit();
  dos::end_process(0);
}
