// cdbbs-dirlist: prints the full directory list (DIRLIST.BBS) of a disc:
// one tolmasc record per area of the disc's index, each naming the list
// copy that quorvel makes for the area. The index is read through the
// kit's drives, so the disc may be a folder, an image or a device; the
// areas are numbered as quorvel numbers them.
//
//   cdbbs-dirlist <cd-rom> <list directory> [starting area number] > DIRLIST.BBS
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "dos/drives/drives.h"
#include "dos/process/process.h"
#include "dos/text/text.h"
#include "quorvel/areas.h"
#include "tolmasc/listline.h"

namespace {

// Standard output is the list, so every message goes to standard error.
constexpr std::string_view usage_text =
    "usage: cdbbs-dirlist <cd-rom> <Directory for FILES.BBS files> [starting area number]\n";

}  // namespace

int main(int argc, char** argv) {
  dos::start(argc, argv, "cdbbs-dirlist");
  dos::answer_help_or_version(
      usage_text, {.words = {"m:", "c:\\max\\cdareas"}, .redirection = "> DIRLIST.BBS"});
  if (dos::arg_count() < 2) dos::fail(dos::err(), usage_text);
  // The drive as typed goes into each record, as tolmasc prints it; the
  // list directory in capitals, as quorvel writes it into FileList.
  const std::string_view typed_drive = dos::arg(1);
  const std::string drive = dos::upper_case(typed_drive);
  const std::string list_directory = dos::upper_case(dos::arg(2));
  std::int32_t number = 0;
  if (dos::arg_count() == 3) {
    const std::int32_t start = quorvel::parse_start_number(dos::arg(3));
    if (start == 0) {
      dos::fail(dos::err(), "''" + std::string(dos::arg(3)) + "'' is not a starting area number\n");
    }
    number = start - 1;
  }

  const std::string index_path = drive + "\\_bbs\\dirs.txt";
  if (index_path.size() > quorvel::field_limit) {
    dos::fail(dos::err(), "Can't open index file " + index_path + "\n");
  }
  auto opened = dos::open_text(index_path);
  if (!opened.ok()) {
    dos::fail_at(index_path, opened.error, dos::err(),
                 "Can't open index file " + index_path + "\n");
  }
  const std::unique_ptr<dos::TextReader> index = std::move(opened.value);

  // Every piece quorvel takes for an area counts, the ones that make no
  // record too, so that each record names the list copy of its own area.
  while (auto piece = index->read_piece(quorvel::index_piece_limit)) {
    const quorvel::IndexLine line = quorvel::split_index_line(*piece);
    if (line.kind == quorvel::IndexLine::Kind::end) break;
    if (line.kind == quorvel::IndexLine::Kind::skip) continue;
    ++number;
    std::string_view text = *piece;
    if (text.ends_with('\n')) text.remove_suffix(1);
    const std::string record = tolmasc::directory_list_record(
        text, quorvel::list_copy_path(list_directory, number), typed_drive);
    if (record.empty()) {
      dos::report("area " + quorvel::area_number(number) +
                  " has no record: its index line holds no area path or no description");
      continue;
    }
    dos::out().write(record);
  }
  // A list that silently lacks the areas after a read error would pass for
  // the whole list.
  if (index->read_error()) {
    dos::fail_at(index_path, index->error(), dos::err(),
                 "Can't read index file " + index_path + "\n");
  }
  dos::end_process(0);
}
