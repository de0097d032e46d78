// quorvel: writes the BBS area control file HCDAREAS.CTL from a disc's
// index, one area per directory, and copies each directory's FILES.BBS
// into the BBS's list directory.
#include <cerrno>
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

// The kit's own options, which --help names after DOS's usage text.
constexpr const char* help_options =
    "Options, before the arguments: -n or --dry-run shows what a run would do\n"
    "and writes nothing; --prune removes the earlier run's list copies that\n"
    "the new HCDAREAS.CTL no longer names; --strict ends with status 2 where\n"
    "a list copy was not made.\n";

constexpr std::string_view control_file = "HCDAREAS.CTL";

// The kit's own options, and the words after them.
struct CommandLine {
  quorvel::Options options;
  int given = 0;  // the arguments after the options
  std::string_view word(int n) const { return dos::arg(static_cast<int>(options.arguments) + n); }
};

CommandLine read_command_line() {
  std::vector<std::string_view> words;
  for (int i = 1; i <= dos::arg_count(); ++i) words.push_back(dos::arg(i));
  CommandLine line{quorvel::parse_options(words)};
  line.given = dos::arg_count() - static_cast<int>(line.options.arguments);
  return line;
}

// One line where the drive argument is mistyped, saying what to type; the
// run then goes on as it would have, and fails where it fails. The words
// are the operator's own, shown as host text: the line is one to paste.
void hint_at_drive_slip(std::string_view typed, std::string_view list_typed) {
  const std::string drive = dos::shown_name(std::string(typed));
  const std::string then = " quorvel m: '" + dos::shown_name(std::string(list_typed)) + "'";
  switch (quorvel::drive_slip(typed)) {
    case quorvel::DriveSlip::none:
      return;
    case quorvel::DriveSlip::host_path:
      dos::report_host(drive + " is a host folder, not a drive: map it: DOSDRIVE_M=" + drive +
                       then);
      return;
    case quorvel::DriveSlip::no_colon:
      dos::report_host(drive + " names no drive: type it with its colon: " + drive + ":");
      return;
    case quorvel::DriveSlip::trailing_separator:
      dos::report_host(drive +
                       " ends in a separator, and each directory of the index begins "
                       "with one, so every Download path holds two: type " +
                       drive.substr(0, 2) + " for one");
      return;
  }
}

[[noreturn]] void control_file_failed(dos::TextWriter&, int error) {
  dos::fail_at(control_file, error, dos::out(), "Can't write area file (hcdareas.ctl)\n");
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
  const dos::OnHost on_host = dos::where_on_host(list_directory);
  std::string named = "list directory " + list_directory;
  if (!on_host.shown.empty()) named += on_host.in_image ? " (on the disc " : " (";
  dos::report_host_text(named, on_host.shown,
                        (on_host.shown.empty() ? "" : ")") + std::string(" can't be used: ") +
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
  // Nothing where it cannot be told, for want of descriptors or memory:
  // taken as on the disc, and said so.
  auto on_disc = [&](const std::string& dos_path,
                     const dos::Location& folder) -> std::optional<bool> {
    if (dos::parse_dos_path(dos_path).drive == disc) return true;
    if (!disc_host) return false;
    return dos::whether_within_host(folder, *disc_host);
  };
  auto refuse = [](const std::string& what, std::optional<bool> lies, const std::string& then) {
    if (lies && !*lies) return;
    dos::report(what +
                (lies ? " lies on the disc: "
                      : " can't be told apart from the disc, "
                        "for want of descriptors or memory: ") +
                then);
    dos::end_process(1);
  };
  if (lists)
    refuse("list directory " + list_directory, on_disc(list_directory, *lists),
           "nothing is written there");
  refuse("the current directory", on_disc("", dos::find_folder_for_writing("")),
         std::string(control_file) + " is not written there");
}

// An area of the index, held while its window is read ahead.
struct Area {
  std::int32_t number = 0;
  std::string directory, description;
};

// Removes the list copy `list_copy`, where there is one; in a preview,
// only tells whether there is. True where it is gone (or would be). Only
// a file is a list copy: a folder or a pipe of that name stays, as its
// copy's failure has said, and so does a symbolic link, the operator's
// own arrangement, which the copy did not write through either.
bool remove_list_copy(const std::string& list_copy, bool preview) {
  const dos::Location found = dos::resolve(dos::parse_dos_path(list_copy), dos::Intent::create);
  if (!found.ok() || !found.exists) return false;
  const int kind = found.drive->open(found.path, dos::Reach::host).error;
  if (kind == EISDIR || kind == dos::not_a_file) return false;
  if (dos::reached_through_link(found)) return false;
  if (preview) return true;
  if (int error = dos::remove_found(found)) {
    dos::report("can't remove", list_copy, error);
    return false;
  }
  return true;
}

// The control file an earlier run left in the current directory, read
// back alongside this run: which list copy it named for which area, and
// of which disc (its header holds the disc's label). Nothing is held of
// it but the block being read, so memory stays flat whatever its size.
// A file that is missing, cannot be read or is not as the kit writes it
// tells of no list copy at all: the safe side, where a copy not made
// leaves no list of its name live.
class EarlierRun {
 public:
  // This run's areas are numbered from `first`, their copies made in
  // `list_directory`. The file is opened when first asked of, as it
  // stands before this run replaces it, and read once from its start.
  EarlierRun(std::int32_t first, const std::string& list_directory)
      : first_(first), list_directory_(list_directory) {}

  // Whether the earlier run made `list_copy` for the area numbered
  // `number` whose Download path is `download`, on this disc. Asked in
  // rising order of the numbers, as the areas come.
  bool made_for(std::int32_t number, std::string_view list_copy, std::string_view download) {
    while ((!pending_ || pending_->number < number) && advance()) {
    }
    return pending_ && file_.kits_own() && file_.header() == quorvel::control_header(disc_label) &&
           pending_->number == number && pending_->list_copy == list_copy &&
           pending_->download == download;
  }

  // Reads the rest of the earlier control file, this run's last area
  // being numbered `last` (nothing where it made none), and lets go of
  // the file, which this run is about to replace (a host may refuse to
  // replace a file held open).
  void look_back(std::optional<std::int32_t> last) {
    ended_ = true;
    last_ = last;
    while (advance()) {
    }
    // A file the kit did not write names nothing of its runs.
    if (!file_.kits_own()) {
      unnamed_ = 0;
      prunable_.clear();
    }
  }

  // Once the new control file is in place: one line naming the copies
  // the earlier control file named and this run's does not, and with
  // `prune`, those in the list directory removed (or, in a preview, said
  // to be).
  void report_no_longer_named(bool prune, bool preview) const {
    if (unnamed_ == 0) return;
    long removed = 0;
    if (prune) {
      for (const auto& [from, to] : prunable_) {
        for (std::int64_t n = from; n <= to; ++n) {
          const std::string copy =
              quorvel::list_copy_path(list_directory_, static_cast<std::int32_t>(n));
          if (remove_list_copy(copy, preview)) ++removed;
        }
      }
    }
    std::string line = std::to_string(unnamed_) + (unnamed_ == 1 ? " list copy" : " list copies") +
                       " of the earlier run no longer named";
    if (prune) {
      line += ", " + std::to_string(removed) + (preview ? " would be removed" : " removed");
    }
    line += ": " + shown_;
    if (unnamed_ > most_named) line += ", and " + std::to_string(unnamed_ - most_named) + " more";
    if (!prune) line += " (--prune removes them)";
    dos::report(line);
  }

 private:
  // The copies a line names at most; the rest are counted.
  static constexpr long most_named = 10;
  // Longer than any line the kit writes in a control file.
  static constexpr std::size_t line_limit = 512;

  // The block after the one held, which is first told named or not; false
  // at the file's end, where there is no file, or where it cannot be read.
  bool advance() {
    if (pending_) tell(*pending_);
    pending_ = nullptr;
    if (done_) return false;
    if (!reader_) {
      const dos::Location found =
          dos::resolve(dos::parse_dos_path(control_file), dos::Intent::find);
      dos::Result<std::unique_ptr<dos::Input>> input =
          found.ok() ? found.drive->open(found.path, dos::Reach::host)
                     : dos::Result<std::unique_ptr<dos::Input>>{.error = found.error};
      if (!input.ok()) {
        done_ = true;
        return false;
      }
      reader_ = std::make_unique<dos::TextReader>(std::move(input.value));
    }
    while (std::optional<std::string_view> line = reader_->read_line(line_limit)) {
      pending_ = file_.take(*line);
      if (pending_) return true;
    }
    done_ = true;
    reader_.reset();
    return false;
  }

  // Counts `area` among the copies no longer named unless this run names
  // it: once the run has ended, by its last number; before, every number
  // passed on the way is one this run has made an area of.
  void tell(const quorvel::EarlierArea& area) {
    // Made in a buffer kept for the run: a re-run tells every area.
    std::string& here = here_;
    here.clear();
    quorvel::append_list_copy_path(here, list_directory_, area.number);
    const bool numbered = area.number >= first_ && (!ended_ || (last_ && area.number <= *last_));
    if (numbered && area.list_copy == here) return;
    if (++unnamed_ <= most_named) shown_ += (unnamed_ > 1 ? ", " : "") + area.list_copy;
    if (area.list_copy != here) return;
    if (!prunable_.empty() && prunable_.back().second + 1 == area.number) {
      prunable_.back().second = area.number;
    } else {
      prunable_.emplace_back(area.number, area.number);
    }
  }

  const std::int32_t first_;
  const std::string& list_directory_;
  bool ended_ = false, done_ = false;
  std::optional<std::int32_t> last_;
  std::unique_ptr<dos::TextReader> reader_;
  quorvel::EarlierControlFile file_;
  // The block read last, not yet told: held in file_ until its next line.
  const quorvel::EarlierArea* pending_ = nullptr;
  std::string here_;  // the list copy's path this run gives the area told
  long unnamed_ = 0;
  std::string shown_;  // the first of them, as the line names them
  std::vector<std::pair<std::int32_t, std::int32_t>> prunable_;  // from, to
};

// The next areas of the index, on drive `drive`, numbered on from
// `number`, into `areas` in place of those it held (their room kept for
// the run): `count` of them at most, and no more than `bytes` of memory as
// the read-ahead counts it (one at least), so that an index of long lines
// cannot grow the run's memory with them; fewer where the index ends (its
// end line, its last line, or a read error, which the index itself tells),
// and then `ended`.
void next_areas(dos::TextReader& index, std::string_view drive, std::size_t count,
                std::size_t bytes, std::int32_t& number, bool& ended, std::vector<Area>& areas) {
  std::size_t taken = 0;
  std::size_t held = 0;
  while (taken < count && held < bytes) {
    auto piece = index.read_piece(quorvel::index_piece_limit);
    const quorvel::IndexLine line =
        piece ? quorvel::split_index_line(*piece) : quorvel::IndexLine{};
    if (!piece || line.kind == quorvel::IndexLine::Kind::end) {
      ended = true;
      break;
    }
    if (line.kind == quorvel::IndexLine::Kind::skip) continue;
    // The disc's text is held four times (the directory as read, the
    // source, its path parsed, the part of it the disc gave), the
    // description once; the list copy's path is the operator's, of a
    // size the disc does not choose.
    const std::size_t source_size = drive.size() + line.directory.size() + sizeof "\\files.bbs";
    held += dos::held_area_bytes(4 * source_size + line.description.size());
    if (taken == areas.size()) areas.emplace_back();
    Area& area = areas[taken++];
    area.number = ++number;
    area.directory.assign(line.directory);
    area.description.assign(line.description);
  }
  areas.resize(taken);
}

// What a run is asked to do beyond DOS's: a preview, and the earlier
// run's control file to read alongside.
struct Run {
  const std::string& drive;
  const std::string& list_directory;
  dos::Writing writing;
  EarlierRun& earlier;
  dos::Copier& copier;
};

// Where an area's list copy was not made, the copy already under its name
// stays only where the earlier run made it for this very area of this
// disc, as after a passing read error; any other is another area's list,
// or another disc's, and would show the board's callers files that are
// not there: it is removed, as if no run had made it, with one line.
void retire_earlier_copy(const Run& run, const Area& area, const std::string& list_copy) {
  const std::string download = run.drive + area.directory;
  if (run.earlier.made_for(area.number, list_copy, download)) return;
  const bool preview = run.writing == dos::Writing::previewed;
  if (!remove_list_copy(list_copy, preview)) return;
  dos::report(list_copy + (preview ? " would be removed" : " removed") +
              ": the earlier run did not make it for " + download + " of this disc");
}

// Makes the window's copy `i`, the area's file list, and writes its block;
// what became of the list copy. A failed write of the block ends the run.
dos::Copied make_area(dos::TextWriter& control, const Area& area, std::size_t i, const Run& run) {
  const std::string& drive = run.drive;
  const std::string& list_copy = run.copier.job(i).target.text;
  if (list_copy.size() > quorvel::field_limit) {
    dos::fail(dos::out(), "List copy path too long (over 79 characters): " + list_copy + "\n");
  }
  // Where both streams go to one log, it reads as the console shows the
  // run: each area's progress line, then its executing line and whatever
  // its copy says, on every copy route.
  if (dos::standard_streams_shared()) dos::out().flush();
  // The area's lines made in buffers kept for the run.
  static std::string line;
  line.clear();
  quorvel::append_executing_line(line, area.directory, list_copy);
  dos::err().write(line);
  const dos::Copied copied = run.copier.copy(i, run.writing);
  if (copied == dos::Copied::not_made && run.copier.copies_are_made()) {
    retire_earlier_copy(run, area, list_copy);
  }
  static std::string download;
  download.assign(drive);
  download += area.directory;
  line.clear();
  quorvel::append_area_block(line, quorvel::shown_area_name(area.number).view(), area.description,
                             download, list_copy);
  control.write(line);
  return copied;
}

// What a preview counts, to say in its last line.
struct Tally {
  long made = 0, left_alone = 0, replaced = 0, not_made = 0;
  void add(dos::Copied copied) {
    switch (copied) {
      case dos::Copied::made:
        ++made;
        break;
      case dos::Copied::left_alone:
        ++left_alone;
        break;
      case dos::Copied::replaced:
        ++replaced;
        break;
      case dos::Copied::not_made:
        ++not_made;
        break;
    }
  }
};

// The preview's last line: what the run would do to the list copies and
// to the control file.
std::string preview_line(const Tally& tally, dos::WouldBe control) {
  const char* control_would = control == dos::WouldBe::made         ? "be made"
                              : control == dos::WouldBe::left_alone ? "be left as it is"
                                                                    : "be replaced";
  return "dry run, nothing written: " + std::to_string(tally.made) +
         " list copies would be made, " + std::to_string(tally.left_alone) + " left as they are, " +
         std::to_string(tally.replaced) + " replaced, " + std::to_string(tally.not_made) +
         " not made; " + std::string(control_file) + " would " + control_would;
}

}  // namespace

int main(int argc, char** argv) {
  dos::start(argc, argv, "quorvel");
  dos::answer_help_or_version(usage_text,
                              {.words = {"m:", "c:\\max\\cdareas"}, .options = help_options});
  const CommandLine line = read_command_line();
  const quorvel::Options& options = line.options;
  if (line.given < 2) dos::fail(dos::out(), usage_text);
  dos::Copier copier(dos::copy_settings_from_environment());
  copier.check_choice();
  hint_at_drive_slip(line.word(1), line.word(2));
  const std::string drive = dos::upper_case(line.word(1));
  const std::string list_directory = dos::upper_case(line.word(2));
  const dos::Writing writing = options.preview ? dos::Writing::previewed : dos::Writing::done;

  read_disc_label(drive, "Unable to open file on CDROM ");
  std::int32_t number = line.given == 3 ? number_before_first(line.word(3)) : 0;

  const std::string index_path = drive + "\\_bbs\\dirs.txt";
  // A path past the field's limit is the kit's own refusal, with nothing
  // to say of the host.
  if (index_path.size() > quorvel::field_limit) {
    dos::fail(dos::out(), "Can't open index file " + index_path + "\n");
  }
  auto opened = dos::open_text(index_path);
  if (!opened.ok()) {
    dos::fail_at(index_path, opened.error, dos::out(),
                 "Can't open index file " + index_path + "\n");
  }
  const std::unique_ptr<dos::TextReader> index = std::move(opened.value);
  const bool copies = copier.copies_are_made();
  std::optional<dos::Location> lists;
  if (copies) lists = check_list_directory(list_directory, line.word(2));
  check_not_on_disc(drive, list_directory, lists);

  // Read before this run replaces it.
  EarlierRun earlier(number + 1, list_directory);
  const Run run{drive, list_directory, writing, earlier, copier};
  // A control file that comes out the same as the one there is left as
  // it is, as an unchanged list copy is; a preview only reads it.
  dos::WouldBe control_would_be = dos::WouldBe::made;
  auto created = options.preview ? dos::preview_text(control_file, control_would_be)
                                 : dos::create_text(control_file, dos::WhenEqual::keep);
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
  long areas = 0;
  Tally tally;
  // The index streams: how many areas it holds is not known until its end.
  dos::say_when_interrupted("interrupted after ",
                            " areas: " + std::string(control_file) + " left as it was");
  copier.read_ahead(dos::parse_dos_path(drive).drive, dos::parse_dos_path(list_directory).drive);
  std::string progress;  // each area's progress line, in one buffer for the run
  // The window's areas and copy jobs are made in the room of the window
  // before.
  std::vector<Area> window;
  std::string source, list_copy;
  for (bool ended = false; !ended;) {
    next_areas(*index, drive, copier.window(), copier.window_bytes(), number, ended, window);
    std::vector<dos::CopyJob> jobs = copier.take_back_window();
    jobs.resize(window.size());
    for (std::size_t i = 0; i < window.size(); ++i) {
      // The area's list on the disc, as the copy command names it.
      source.assign(drive);
      source += window[i].directory;
      source += "\\files.bbs";
      list_copy.clear();
      quorvel::append_list_copy_path(list_copy, list_directory, window[i].number);
      dos::reset_copy_job(jobs[i], source, list_copy, window[i].directory);
    }
    copier.start_window(std::move(jobs));
    for (std::size_t i = 0; i < window.size(); ++i) {
      const Area& area = window[i];
      progress.clear();
      quorvel::append_progress_line(progress, area.number, drive, area.directory, area.description);
      dos::out().write(progress);
      ++areas;
      tally.add(make_area(control->writer(), area, i, run));
      dos::interruption_count(areas);
    }
  }
  // Areas after a read error would be missing: no control file is better
  // than one that silently lacks them.
  if (index->read_error()) {
    dos::fail_at(index_path, index->error(), dos::out(),
                 "Can't read index file " + index_path + "\n");
  }
  // The run still ends with status 0, as batch files expect of a disc
  // where some directories have no list; a cron job can read this line,
  // or ask for a status of its own.
  const long not_made = copies ? tally.not_made : 0;
  if (not_made > 0) {
    dos::report(std::to_string(not_made) + " of " + std::to_string(areas) +
                " list copies not made");
  }
  // The console lines still in the buffer go out before the control file
  // is put in place: where they cannot be written the run ends with status
  // 1, and a failed run leaves the earlier control file whole.
  dos::out().flush();
  earlier.look_back(areas > 0 ? std::optional<std::int32_t>(number) : std::nullopt);
  dos::hold_interruptions();
  control->commit();  // where it fails, the run ends here
  // Only once the new control file is in place are the copies it no
  // longer names given up.
  earlier.report_no_longer_named(options.prune && copies, options.preview);
  if (options.preview) dos::report(preview_line(tally, control_would_be));
  dos::end_process(options.strict && not_made > 0 ? quorvel::status_copies_not_made : 0);
}
