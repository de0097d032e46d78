// Bytes in and out: what lies beneath the text streams. A drive hands out
// files of these kinds, and the process its standard streams.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "dos/io/result.h"

namespace dos {

// The errno value for a name that is neither a regular file nor a
// directory, which the kit never reads (a pipe would block, a device never
// end).
constexpr int not_a_file = 0x4b1d;

// The errno value for a read from a drive whose disc has been changed
// since the run opened it: nothing of another disc is taken for the first.
constexpr int disc_changed = 0x4b1e;

// The errno value for a lookup in a directory of a disc whose names keep
// no order and are too many to index: it is refused rather than read whole
// again for every name looked up in it.
constexpr int directory_too_large = 0x4b1f;

// The errno value for a host name that a host reads as one of its
// devices wherever it stands (on Windows CON, NUL, COM1 and the like).
constexpr int names_a_device = 0x4b20;

// The errno value for a folder on the operator's side whose name the host
// would read as another inside a longer path than the one checked
// (Windows drops a trailing blank or dot from a path's last name only).
constexpr int name_changed_inside_path = 0x4b21;

// The errno value for a file on the operator's side that is a symbolic
// link whose target lies on the disc: nothing is written through it.
constexpr int link_onto_disc = 0x4b22;

// The text of an errno value, the kit's own above included.
inline std::string error_text(int error) {
  if (error == not_a_file) return "Not a regular file";
  if (error == names_a_device) return "A device, not a folder or a disc image";
  if (error == name_changed_inside_path) {
    return "Ends in a blank or a dot, which Windows drops only from a path's last name";
  }
  if (error == disc_changed) return "Disc changed during the run";
  if (error == directory_too_large) return "Directory of too many names in no order to index";
  if (error == link_onto_disc) return "Symbolic link leads onto the disc";
  return std::strerror(error);
}

// A source of bytes, read from the start.
class Input {
 public:
  virtual ~Input() = default;
  // Reads up to `size` bytes: how many, 0 at the end.
  virtual Result<std::size_t> read(char* data, std::size_t size) = 0;
  // How many bytes it held when it was opened, where that is known.
  virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
  // Whether it was reached through a symbolic link in its last name, on
  // the operator's side, where the host tells.
  virtual bool through_link() const { return false; }
  // Reads from the start again; ESPIPE where it cannot.
  virtual int rewind() { return ESPIPE; }
  // Where its first byte lies on its medium, for a reader that orders its
  // reads to spare a drive's head: an image's byte offset; nothing where
  // the place costs nothing to reach (a host file).
  virtual std::optional<std::uint64_t> position() const { return std::nullopt; }
};

// A sink of bytes.
class Output {
 public:
  virtual ~Output() = default;
  // Writes all `size` bytes.
  virtual int write(const char* data, std::size_t size) = 0;
};

// A terminal or console that a standard stream writes to. The kit's text
// there is of two kinds, kept apart by the caller: DOS text (what a disc,
// the command line and the programs' messages hold) is drawn as the DOS
// console drew it (dos/text/console-text.h); the kit's own host text (a host
// path, already made safe to show by shown_name) is shown as it is.
class Terminal : public Output {
 public:
  // Writes DOS text, each byte as the DOS console showed it.
  int write(const char* data, std::size_t size) override = 0;
  // Writes host text as it is, but for what the terminal's code set cannot
  // show (console::host_text).
  virtual int write_host(const char* data, std::size_t size) = 0;
};

// A file being written to take the place of its target. Until commit() its
// bytes are beside the target, which stays as it was. Destroying a file
// that was not committed discards it.
class NewFile : public Output {
 public:
  // Puts the file in place of its target; on failure the target stays as
  // it was. A failed close is a failure, since the bytes may not have
  // reached the disk.
  virtual int commit() = 0;
  // Drops the file; the target stays as it was. Also what destruction does
  // to a file that was not committed.
  virtual void discard() = 0;
};

}  // namespace dos
