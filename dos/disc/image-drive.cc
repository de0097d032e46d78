#include "dos/disc/image-drive.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/disc/blocks.h"
#include "dos/disc/directory-memory.h"
#include "dos/disc/directory.h"
#include "dos/disc/image-file.h"
#include "dos/disc/volume.h"

namespace dos {

namespace {

using disc::Directory;
using disc::Entry;
using disc::Image;
using disc::Lookup;
using disc::ScannedDirectory;

// The primary tree of the image: paths walked from its root, each
// directory on the way found by what is remembered of it, or read whole.
class ImageDrive : public Drive {
 public:
  ImageDrive(std::shared_ptr<Image> image, const iso9660::Volume& volume, std::size_t index_budget)
      : image_(std::move(image)),
        root_{volume.root_extent, volume.root_size},
        directories_(index_budget) {
    image_->limit_to_volume(volume.blocks);
  }

  Result<bool> exists(const DriveNames& path, Reach) override {
    const Lookup found = look_up(path);
    return {found.value.has_value(), found.error};
  }

  int list(const DriveNames& path, Reach,
           const std::function<void(std::string_view)>& each) override {
    const Lookup found = look_up(path);
    if (found.error != 0) return found.error;
    if (!found.value) return ENOENT;
    if (!found.value->directory) return ENOTDIR;
    const ScannedDirectory* kept = directories_.recall(found.value->first);
    if (kept != nullptr && kept->refused) return directory_too_large;
    const int error = disc::scan(*image_, blocks_read_, found.value->first,
                                 [&](std::string_view name, std::uint32_t) { each(name); })
                          .error;
    if (error == 0 && !image_->same_disc()) return disc_changed;
    return error;
  }

  Result<std::unique_ptr<Input>> open(const DriveNames& path, Reach) override {
    return open_found(look_up(path));
  }

 private:
  Result<std::unique_ptr<Input>> open_found(Lookup found) {
    if (found.error != 0) return {.error = found.error};
    if (!found.value) return {.error = ENOENT};
    if (found.value->directory) return {.error = EISDIR};
    if (int error = check_extents(*found.value)) return {.error = error};
    return {std::make_unique<disc::ImageFile>(image_, *found.value)};
  }

 public:
  // Found as a lookup finds it: a directory's place is read from its
  // parent's records, not from its own.
  Result<std::optional<std::uint64_t>> place(const DriveNames& path) override {
    const Lookup found = look_up(path);
    if (found.error != 0) return {.error = found.error};
    if (!found.value) return {.error = ENOENT};
    return {image_->offset_of(found.value->first.first_block)};
  }

  // The directory's extent is kept with it: a name is then found in it
  // without the walk from the root.
  Result<FoundDirectory> find_directory(const DriveNames& path) override {
    const Lookup found = look_up(path);
    if (found.error != 0) return {.error = found.error};
    if (!found.value) return {.error = ENOENT};
    if (!found.value->directory) return {.error = ENOTDIR};
    const Directory& dir = found.value->first;
    return {FoundDirectory{path, image_->offset_of(dir.first_block), dir.first_block, dir.size}};
  }

  Result<std::unique_ptr<Input>> open_in(const FoundDirectory& directory, std::string_view name,
                                         Reach reach) override {
    if (!image_->same_disc()) return {.error = disc_changed};
    Lookup found = find(Directory{directory.first, directory.size}, name);
    if (!image_->same_disc()) return {.error = disc_changed};
    // A directory under the name is no file either way, but the walk from
    // the root tells a loop in the image (EIO) from a plain directory
    // (EISDIR): its answer is the one an open at the list's turn gives.
    if (found.error == 0 && found.value && found.value->directory) {
      return open(directory.path / name, reach);
    }
    return open_found(std::move(found));
  }

 private:
  // Finds `path`; an errno value where a directory on the way is damaged,
  // or where the disc has been changed since the drive was opened, before
  // the lookup (what was learnt of its directories was learnt of another
  // disc) or during it (what it found may be the other disc's).
  Lookup look_up(const DriveNames& path) {
    if (!image_->same_disc()) return {.error = disc_changed};
    Lookup found = walk(path);
    if (!image_->same_disc()) {
      trail_.clear();  // they may be the other disc's directories
      found_last_.fill({});
      return {.error = disc_changed};
    }
    return found;
  }

  Lookup walk(const DriveNames& path) {
    Entry entry;
    entry.directory = true;
    entry.first = root_;
    // The directories passed: one that comes again is a loop in the
    // image, which no disc made by a mastering tool holds.
    std::vector<std::uint64_t>& passed = passed_;
    passed.assign(1, root_.first_block);
    // The directories on the way that the last walk passed too are taken
    // as it found them: the areas of a set are looked up one after another.
    DriveNames::iterator at = path.begin();
    std::size_t depth = 0;
    while (depth < trail_.size() && at != path.end() && !at.last() && *at == trail_[depth].name) {
      entry.first = trail_[depth].dir;
      passed.push_back(entry.first.first_block);
      ++at;
      ++depth;
    }
    trail_.resize(depth);
    for (; at != path.end(); ++at) {
      const std::string_view name = *at;
      if (!entry.directory || name.empty()) return {};
      Lookup next = find(entry.first, name);
      if (next.error != 0 || !next.value) return next;
      if (next.value->directory) {
        if (std::find(passed.begin(), passed.end(), next.value->first.first_block) !=
            passed.end()) {
          return {.error = EIO};
        }
        passed.push_back(next.value->first.first_block);
        trail_.push_back({std::string(name), next.value->first});
        // A directory a walk passes through is passed through again by
        // the walks to its other names.
        blocks_read_.keep(entry.first);
      }
      entry = std::move(*next.value);
    }
    return {std::move(entry)};
  }

  // Finds `name` in `dir`, which is read whole the first time; from the
  // record found in it last, where it is one of the few found in lately.
  Lookup find(const Directory& dir, std::string_view name) {
    const Result<const ScannedDirectory*> kept = directories_.read(*image_, blocks_read_, dir);
    if (kept.error != 0) return {.error = kept.error};
    FoundLast* last = std::find_if(found_last_.begin(), found_last_.end(),
                                   [&dir](const FoundLast& was) { return was.in == dir; });
    std::optional<std::uint32_t> after;
    if (last != found_last_.end()) after = last->at;
    Lookup found = disc::find(*image_, blocks_read_, dir, *kept.value, name, after);
    if (found.error == 0 && found.value) {
      if (last == found_last_.end()) last = &found_last_[next_found_++ % found_last_.size()];
      *last = {dir, found.value->at};
    }
    return found;
  }

  // Reads every extent's record of a file about to be opened: a file
  // interleaved or reaching beyond the image is never opened. Nothing is
  // kept; the file follows its extents again as it is read.
  int check_extents(const Entry& entry) {
    if (entry.interleaved || entry.first.end_block() > image_->blocks()) return EIO;
    bool more = entry.more;
    std::uint32_t position = entry.next;
    while (more) {
      const disc::FurtherExtent extent =
          disc::read_further_extent(*image_, blocks_read_, entry.in, position, entry.recorded);
      if (extent.error != 0) return extent.error;
      more = extent.more;
      position = extent.next;
    }
    return 0;
  }

  std::shared_ptr<Image> image_;
  Directory root_;
  disc::BlockCache blocks_read_{budget::image_directory_blocks,
                                budget::image_kept_directory_blocks};
  disc::DirectoryMemory directories_;
  // The directories the last walk passed through, from the root down,
  // each by the name it was found by: sound, as each was found in a
  // directory read whole and checked, for as long as the disc is the same.
  struct Passed {
    std::string name;
    Directory dir;
  };
  std::vector<Passed> trail_;
  // The directories names were found in lately, each with the record
  // found in it last: where the next lookup in it may start.
  struct FoundLast {
    Directory in{0, 0};
    std::uint32_t at = 0;
  };
  std::array<FoundLast, 4> found_last_{};
  std::size_t next_found_ = 0;         // the one to give up next
  std::vector<std::uint64_t> passed_;  // a walk's loop check, its buffer kept
};

}  // namespace

HostDrive open_iso9660_drive(std::unique_ptr<ImageSource> source,
                             const std::optional<SectorLayout>& layout, std::size_t index_budget) {
  disc::FoundVolume found = disc::find_volume(std::move(source), layout);
  if (found.image == nullptr) return {nullptr, found.error, std::move(found.why)};
  return {std::make_unique<ImageDrive>(std::move(found.image), found.volume, index_budget), 0,
          std::move(found.why)};
}

}  // namespace dos
