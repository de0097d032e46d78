#include "common/disclabel.h"

#include "dos/drives/drives.h"
#include "dos/process/process.h"
#include "dos/text/text.h"

DiscLabel disc_label;

std::string label_path(std::string_view drive_argument) {
  if (drive_argument.empty() || drive_argument.front() == '\0') return {};
  std::string path(1, drive_argument.front());
  path += ":\\cdrom.cfg";
  return path;
}

void apply_label_line(std::string_view piece, DiscLabel& label) {
  piece = dos::until_nul(piece);
  std::string* target = nullptr;
  if (dos::equal_folded(piece.substr(0, 10), "DISC_TITLE")) {
    target = &label.title;
  } else if (dos::equal_folded(piece.substr(0, 9), "DISC_DATE")) {
    target = &label.date;
  } else {
    return;
  }
  std::size_t open_quote = piece.find('"');
  if (open_quote == std::string_view::npos) {
    target->clear();
    return;
  }
  std::string_view value = piece.substr(open_quote + 1);
  target->assign(value.substr(0, value.find('"')));
}

void read_label(dos::TextReader& reader, DiscLabel& label) {
  while (auto piece = reader.read_piece(label_piece_limit)) apply_label_line(*piece, label);
}

void read_disc_label(std::string_view drive_argument, std::string_view open_error) {
  const std::string path = label_path(drive_argument);
  auto failed = [&](int error) {
    dos::fail_at(path, error, dos::err(), std::string(open_error) + path + "\n");
  };
  auto reader = dos::open_text(path);
  if (!reader.ok()) failed(reader.error);
  read_label(*reader.value, disc_label);
  // A read error ends the reading as the end would, and leaves a label
  // cut short: it fails as a label that cannot be opened does.
  if (reader.value->read_error()) failed(reader.value->error());
}
