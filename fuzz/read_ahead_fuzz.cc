// Lists read ahead over any image, whole or failing from some byte on as
// a scratched disc does: what a window's source gives when it is taken
// (the failure to open it, or its bytes and then its end, or a failure in
// reading it) is what opening and reading it at its turn gives; the bytes
// before a failure, which no copy keeps, may come in other pieces. The
// first byte chooses the budget, the window and where the image fails;
// the rest is the image from its volume descriptors on (block 16), after a
// blank system area, as image_fuzz reads it.
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "dos/copy/copy.h"
#include "dos/disc/disc.h"
#include "dos/drives/drives.h"
#include "hand_image.h"

namespace {

// Up to `most` DOS paths of the names on the drive, directories included.
void collect(dos::Drive& drive, const dos::DriveNames& dir, int depth,
             std::vector<std::string>& paths) {
  constexpr std::size_t most = 48;
  std::vector<std::string> names;
  drive.list(dir, dos::Reach::inside, [&](std::string_view name) {
    if (names.size() < most) names.emplace_back(name);
  });
  for (const std::string& name : names) {
    if (paths.size() >= most) return;
    const dos::DriveNames path = dir / name;
    std::string dos_path = "M:";
    for (std::string_view each : path) dos_path.append("\\").append(each);
    paths.push_back(dos_path);
    if (depth < 4) collect(drive, path, depth + 1, paths);
  }
}

struct Read {
  int open_error = 0;
  std::string bytes;
  int error = 0;
  bool same_as(const Read& other) const {
    return open_error == other.open_error && error == other.error &&
           (error != 0 || bytes == other.bytes);
  }
};

Read read_all(dos::OpenedSource opened) {
  Read read;
  read.open_error = opened.error;
  if (!opened.ok()) return read;
  std::array<char, 4096> buffer{};
  for (int reads = 0; reads < 256; ++reads) {
    const dos::Result<std::size_t> got = opened.value->read(buffer.data(), buffer.size());
    if (got.value > buffer.size()) __builtin_trap();
    if (!got.ok()) read.error = got.error;
    if (!got.ok() || got.value == 0) break;
    read.bytes.append(buffer.data(), got.value);
  }
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  constexpr std::array<std::size_t, 4> budgets{0, 700, 5000, std::size_t{16} << 20};
  const dos::ReadAheadBudget budget{budgets[data[0] & 3], std::size_t{1} + ((data[0] >> 2) & 7)};
  std::string image =
      std::string(16 * 2048, '\0') + std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  // From one to seven eighths of the image on, or nowhere.
  const std::uint64_t eighths = data[0] >> 5;
  const std::uint64_t fails_from =
      eighths != 0 ? image.size() / 8 * eighths : std::numeric_limits<std::uint64_t>::max();
  dos::HostDrive opened = dos::open_iso9660_drive(
      std::make_unique<kit_test::MemorySource>(image, fails_from), std::nullopt);
  if (opened.drive == nullptr) return 0;
  std::vector<std::string> sources;
  collect(*opened.drive, {}, 0, sources);
  sources.emplace_back("M:\\NO\\SUCH\\FILES.BBS");
  // A table of its own, with no environment: drive M: alone.
  dos::DriveTable table([](const char*) { return std::optional<std::string_view>(); },
                        [](std::string_view) {});
  table.mount('M', std::move(opened.drive));
  dos::ReadAhead ahead(table, 'M', true, budget);
  for (std::size_t first = 0; first < sources.size(); first += ahead.window()) {
    const std::size_t count = std::min(ahead.window(), sources.size() - first);
    std::vector<dos::DosPath> window;
    std::vector<const dos::DosPath*> parsed;
    for (std::size_t i = 0; i < count; ++i)
      window.push_back(dos::parse_dos_path(sources[first + i]));
    for (const dos::DosPath& source : window) parsed.push_back(&source);
    ahead.read(std::move(parsed));
    for (std::size_t i = 0; i < count; ++i) {
      std::optional<dos::OpenedSource> taken = ahead.take(i);
      if (!taken) continue;  // opened at its turn, as the copy does
      const Read ahead_of_turn = read_all(std::move(*taken));
      if (!ahead_of_turn.same_as(read_all(dos::open_for_reading(window[i], table))))
        __builtin_trap();
    }
  }
  return 0;
}
