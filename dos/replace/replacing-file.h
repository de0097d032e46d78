// Files on the operator's side replaced whole: a new file is written beside
// its target and put in its place only when it is complete, so that a
// failed or interrupted run leaves an earlier file as it was.
//
// Where the host allows it, the file has no name until it is complete, so
// that nothing of it is left if the process ends first: a new target gets
// it at once, a replaced one is renamed over by it from a hidden name
// beside it, ".<name>.<process>.<n>.tmp", given the moment before. Where
// the host has no unnamed files, the file has that hidden name all along.
// A file under a hidden name is locked by its writer; a later run removes
// the ones beside the files it replaces that no live run holds, so that a
// killed run leaves nothing for long. Links at the target are followed as
// the host follows them, so that a link keeps pointing at the replaced
// file; a replaced file keeps its mode, owner and group where the host
// keeps such things and the process may set them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/io/io.h"

namespace dos::host {
struct Target;  // dos/host/host.h
}

namespace dos {

// Starts the file that replaces the one at host path `target` once it is
// committed. EISDIR where the target is a directory. `seen`: what stands
// at `target` as the caller has just seen it with no link followed (a
// name not there, or the very file it opened there and compared), which
// is not looked at again; null to look.
Result<std::unique_ptr<NewFile>> start_replacing(const std::string& target,
                                                 const host::Target* seen);

// From here on, a target that is a symbolic link whose file, or the
// directory that file would be in, lies within host path `disc` (by
// host::lies_within) is refused as link_onto_disc: the operator's links are
// followed, but never onto the disc.
void refuse_links_onto(std::string disc);
// Whether the link at host path `path` is one refused so.
bool link_leads_onto_disc(const std::string& path);

// A new file that leaves its target as it is, mode, owner and time with
// it, where the target already holds exactly the bytes written: `earlier`
// reads the target alongside the writes, and the file that replaces it is
// started (start_replacement) only once the two part. Nothing is held
// meanwhile: the bytes agreed on are read again from `earlier` into the
// new file then, so that a file of any size costs the same memory. A
// caller that keeps what starts its file in a class of its own over this
// one makes one object a file, no function besides.
class UnlessEqual : public NewFile {
 public:
  explicit UnlessEqual(std::unique_ptr<Input> earlier);
  ~UnlessEqual() override;
  UnlessEqual(const UnlessEqual&) = delete;
  UnlessEqual& operator=(const UnlessEqual&) = delete;

  int write(const char* data, std::size_t size) override;
  int commit() override;
  void discard() override;

 protected:
  virtual Result<std::unique_ptr<NewFile>> start_replacement() = 0;

 private:
  // Whether the target's next bytes are `data`; a read error counts as
  // bytes that differ.
  bool earlier_holds(const char* data, std::size_t size);
  // Whether the target ends where the bytes written do.
  bool earlier_ends();
  // The target's next block; false at its end or on a read error.
  bool fill();
  void take_buffer();
  int start();
  int write_agreed();

  std::unique_ptr<Input> earlier_;
  std::unique_ptr<NewFile> file_;
  std::uint64_t agreed_ = 0;  // bytes written that the target holds too
  char* buffer_ = nullptr;    // the target's bytes read ahead
  int kept_ = -1;             // the kept buffer it is, if one
  std::unique_ptr<char[]> own_buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool read_failed_ = false;
};

// The same, the file that replaces the target started by `start`.
std::unique_ptr<NewFile> replacing_unless_equal(
    std::unique_ptr<Input> earlier, std::function<Result<std::unique_ptr<NewFile>>()> start);

// A hidden name a run of the kit gave a file beside its target:
// ".<target>.<process>.<n>.tmp".
struct HiddenName {
  std::string_view target;
  long process = 0;
};
std::optional<HiddenName> parse_hidden_name(std::string_view name);

}  // namespace dos
