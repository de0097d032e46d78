// quorvel: writes the BBS area control file HCDAREAS.CTL from a disc's
// index, one area per directory, and copies each directory's FILES.BBS
// into the BBS's list directory.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/disclabel.h"
#include "dos/copy/copy.h"
#include "dos/drives/drives.h"
#include "dos/process/process.h"
#include "dos/replace/replace.h"
#include "dos/text/text.h"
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

[[noreturn]] void control_file_failed(dos::TextWriter&, int error) {
  dos::report_place(control_file, error);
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

// The list directory, looked at before anything is written: a run that
// can make no list copy must not replace a good control file with one
// whose every FileList names nothing. `typed` is the argument as given.
// The folder found, where it can be used.
dos::Location check_list_directory(const std::string& list_directory, std::string_view typed) {
  dos::Location folder = dos::hold_folder_for_writing(list_directory);
  if (folder.ok()) return folder;
  const dos::HostPlace place = dos::host_place(list_directory);
  std::string named = "list directory " + list_directory;
  if (!place.shown.empty()) named += place.in_image ? " (on the disc " : " (";
  dos::report_host_text(named, place.shown,
                        (place.shown.empty() ? "" : ")") + std::string(" can't be used: ") +
                            dos::error_text(folder.error));
  if (quorvel::lost_its_backslashes(typed)) {
    dos::report(list_directory +
                " holds no backslash: where a shell took them, quote the directory "
                "('c:\\bbs\\cd')");
  }
  dos::end_process(1);
}

// Nothing the run writes lands on the disc, whose own links could lead
// it anywhere: neither the list copies, in `lists` (the list directory as
// found, where the run makes copies), nor, in the current directory, the
// control file.
void check_not_on_disc(const std::string& drive, const std::string& list_directory,
                       const std::optional<dos::Location>& lists) {
  const char disc = dos::parse_dos_path(drive).drive;
  const std::optional<std::string> disc_host = dos::drives().opened_from(disc);
  // The same for a control file or list copy that is a link.
  if (disc_host) dos::refuse_links_onto(*disc_host);
  auto on_disc = [&](const std::string& dos_path, const dos::Location& folder) {
    if (dos::parse_dos_path(dos_path).drive == disc) return true;
    if (!disc_host || !folder.ok()) return false;
    std::optional<std::string> host = folder.drive->host_path_of(folder.path);
    return host && dos::host::lies_within(*host, *disc_host);
  };
  if (lists && on_disc(list_directory, *lists)) {
    dos::report("list directory " + list_directory + " lies on the disc: nothing is written there");
    dos::end_process(1);
  }
  if (on_disc("", dos::find_folder_for_writing(""))) {
    dos::report("the current directory lies on the disc: " + std::string(control_file) +
                " is not written there");
    dos::end_process(1);
  }
}

// An area of the index, held while its window is read ahead.
struct Area {
  std::int32_t number = 0;
  std::string directory, description;
  std::string source;  // its list on the disc, as the copy command names it
};

// The next areas of the index, on drive `drive`, numbered on from
// `number`: `count`, or fewer where the index ends (its end line, its last
// line, or a read error, which the index itself tells), and then `ended`.
std::vector<Area> next_areas(dos::TextReader& index, const std::string& drive, std::size_t count,
                             std::int32_t& number, bool& ended) {
  std::vector<Area> areas;
  while (areas.size() < count) {
    auto piece = index.read_piece(quorvel::index_piece_limit);
    const quorvel::IndexLine line =
        piece ? quorvel::split_index_line(*piece) : quorvel::IndexLine{};
    if (!piece || line.kind == quorvel::IndexLine::Kind::end) {
      ended = true;
      break;
    }
    if (line.kind == quorvel::IndexLine::Kind::skip) continue;
    std::string directory(line.directory);
    std::string source = drive + directory + "\\files.bbs";
    areas.push_back(
        {++number, std::move(directory), std::string(line.description), std::move(source)});
  }
  return areas;
}

// Copies the area's file list, from `opened` where it was read ahead, and
// writes its block; true where the list copy was made. A failed write of
// the block ends the run.
bool make_area(dos::TextWriter& control, const Area& area, std::optional<dos::OpenedSource> opened,
               const std::string& drive, const std::string& list_directory) {
  std::string list_copy = quorvel::list_copy_path(list_directory, area.number);
  if (list_copy.size() > quorvel::field_limit) {
    dos::fail(dos::out(), "List copy path too long (over 79 characters): " + list_copy + "\n");
  }
  // Where both streams go to one log, it reads as the console shows the
  // run: each area's progress line, then its executing line and whatever
  // its copy says, on every copy route.
  if (dos::standard_streams_shared()) dos::out().flush();
  dos::err().write(quorvel::executing_line(area.directory, list_copy));
  const bool copied = dos::run_copy(area.source, list_copy, area.directory, std::move(opened));
  control.write(quorvel::area_block(quorvel::area_name(area.number), area.description,
                                    drive + area.directory, list_copy));
  return copied;
}

}  // namespace

int main(int argc, char** argv) {
  dos::start(argc, argv, "quorvel");
  dos::answer_help_or_version(usage_text);
  if (dos::arg_count() < 2) dos::fail(dos::out(), usage_text);
  const std::string drive = dos::upper_case(dos::arg(1));
  const std::string list_directory = dos::upper_case(dos::arg(2));

  read_disc_label(drive, "Unable to open file on CDROM ");
  std::int32_t number = dos::arg_count() == 3 ? number_before_first(dos::arg(3)) : 0;

  const std::string index_path = drive + "\\_bbs\\dirs.txt";
  // A path past the field's limit is the kit's own refusal, with nothing
  // to say of the host.
  if (index_path.size() > quorvel::field_limit) {
    dos::fail(dos::out(), "Can't open index file " + index_path + "\n");
  }
  auto opened = dos::open_text(index_path);
  if (!opened.ok()) {
    dos::report_place(index_path, opened.error);
    dos::fail(dos::out(), "Can't open index file " + index_path + "\n");
  }
  const std::unique_ptr<dos::TextReader> index = std::move(opened.value);
  const bool copies = dos::copies_are_made();
  std::optional<dos::Location> lists;
  if (copies) lists = check_list_directory(list_directory, dos::arg(2));
  check_not_on_disc(drive, list_directory, lists);

  // A control file that comes out the same as the one there is left as
  // it is, as an unchanged list copy is.
  auto created = dos::create_text(control_file, dos::WhenEqual::keep);
  if (!created.ok()) control_file_failed(dos::out(), created.error);
  std::unique_ptr<dos::TextFile> control = std::move(created.value);
  // A write that fails ends the run inside the write: one to the control
  // file, or its commit, through control_file_failed; one to standard
  // output through report_write_failure. Nothing below checks a write.
  control->writer().on_failure(control_file_failed);
  control->writer().write(quorvel::control_header(disc_label));

  // The index is read a window of areas at a time, and the window's lists
  // read ahead of their copies, so that a disc's drive reads them in one
  // sweep; the lines and copies still come area by area.
  long areas = 0, not_made = 0;
  // The index streams: how many areas it holds is not known until its end.
  dos::say_when_interrupted("interrupted after ",
                            " areas: " + std::string(control_file) + " left as it was");
  dos::ReadAhead ahead(drive, dos::copies_in_process(drive, list_directory));
  for (bool ended = false; !ended;) {
    const std::vector<Area> window = next_areas(*index, drive, ahead.window(), number, ended);
    std::vector<std::string> sources;
    sources.reserve(window.size());
    for (const Area& area : window) sources.push_back(area.source);
    ahead.read(sources);
    for (std::size_t i = 0; i < window.size(); ++i) {
      const Area& area = window[i];
      dos::out().write(
          quorvel::progress_line(area.number, drive, area.directory, area.description));
      ++areas;
      if (!make_area(control->writer(), area, ahead.take(i), drive, list_directory)) ++not_made;
      dos::interruption_count(areas);
    }
  }
  // Areas after a read error would be missing: no control file is better
  // than one that silently lacks them.
  if (index->read_error()) {
    dos::report_place(index_path, index->error());
    dos::fail(dos::out(), "Can't read index file " + index_path + "\n");
  }
  // The run still ends with status 0, as batch files expect of a disc
  // where some directories have no list; a cron job can read this line.
  if (not_made > 0 && copies) {
    dos::report(std::to_string(not_made) + " of " + std::to_string(areas) +
                " list copies not made");
  }
  // The console lines still in the buffer go out before the control file
  // is put in place: where they cannot be written the run ends with status
  // 1, and a failed run leaves the earlier control file whole.
  dos::out().flush();
  dos::hold_interruptions();
  control->commit();  // where it fails, the run ends here
  dos::end_process(0);
}
