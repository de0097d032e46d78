// The ISO 9660 reader over any image: the input is the image from its
// volume descriptors on (block 16), after a blank system area; a first byte
// of 1 wraps the blocks into raw Mode 1 sectors, 2 reads the rest as a cue
// sheet. Every name a directory gives must be one a DOS path can name and
// be found again, and names near it that it does not give must not be;
// every file reads to its end or fails, within its size.
#include <cerrno>
#include <set>
#include <string>

#include "dos/disc/disc.h"
#include "dos/drives/folder-drive.h"
#include "hand_image.h"

namespace {

constexpr int deepest = 6;
int steps = 0;

// In a directory read whole, names near those it gives that it does not
// give are not found, whether a search, an index or a reading looks.
void expect_unlisted_absent(dos::Drive& drive, const dos::DriveNames& dir,
                            const std::vector<std::string>& names) {
  const std::set<std::string> listed(names.begin(), names.end());
  for (std::size_t at = 0; at < names.size() && at < 200; ++at) {
    const std::string& name = names[at];
    for (const std::string& other : {name + "~", name.substr(0, name.size() - 1), name + "."}) {
      if (other.empty() || listed.count(other) != 0) continue;
      if (drive.exists(dir / other, dos::Reach::inside).value) {
        __builtin_trap();
      }
    }
  }
}

void walk(dos::Drive& drive, const dos::DriveNames& dir, int depth) {
  std::vector<std::string> names;
  const int listed = drive.list(dir, dos::Reach::inside, [&](std::string_view name) {
    auto shown = dos::iso9660::dos_name(name);
    if (!shown || *shown != name) __builtin_trap();
    names.emplace_back(name);
  });
  if (listed == 0) expect_unlisted_absent(drive, dir, names);
  for (const std::string& name : names) {
    if (++steps > 2000) return;
    const dos::DriveNames path = dir / name;
    // A name listed is found, unless its directory cannot be read whole.
    const dos::Result<bool> there = drive.exists(path, dos::Reach::inside);
    if (!there.value && there.ok()) __builtin_trap();
    dos::Result<std::unique_ptr<dos::Input>> file = drive.open(path, dos::Reach::inside);
    if (file.ok()) {
      char buffer[4096];
      for (int reads = 0; reads < 64; ++reads) {
        const dos::Result<std::size_t> got = file.value->read(buffer, sizeof buffer);
        if (!got.ok() || got.value == 0) break;
        if (got.value > sizeof buffer) __builtin_trap();
      }
    } else if (file.error == EISDIR && depth < deepest) {
      walk(drive, path, depth + 1);
    }
  }
  // An image has no operator's side: nothing on it can be written.
  if (dos::folder_side(drive) != nullptr) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int kind = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (kind == 2) {
    dos::CueSheet sheet = dos::parse_cue_sheet(rest);
    if (sheet.problem.empty() && sheet.file.find_first_of("/\\") != std::string::npos) {
      __builtin_trap();
    }
    return 0;
  }
  std::string image = std::string(16 * 2048, '\0') + rest;
  if (kind == 1) image = kit_test::raw_sectors(image, 1);
  dos::HostDrive opened =
      dos::open_iso9660_drive(std::make_unique<kit_test::MemorySource>(image), std::nullopt);
  if (opened.drive == nullptr) {
    if (opened.why.empty()) __builtin_trap();
    return 0;
  }
  steps = 0;
  walk(*opened.drive, {}, 0);
  return 0;
}
