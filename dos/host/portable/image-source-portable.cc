// Disc images on any POSIX host: the image file or device read by pread
// on its descriptor, a change to an image file seen by its size and times.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "dos/disc/image-source.h"
#include "dos/host/host.h"
#include "dos/host/posix/descriptor-posix.h"
#include "dos/host/posix/image-source-posix.h"
#include "dos/io/io.h"

namespace dos {

namespace {

// A file's write and change times to the nanosecond: POSIX names them
// st_mtim and st_ctim, where some hosts' own headers name them
// st_mtimespec and st_ctimespec; the first a host has is taken.
struct Times {
  long long modified_seconds = 0, modified_nanoseconds = 0;
  long long changed_seconds = 0, changed_nanoseconds = 0;
  bool operator==(const Times&) const = default;
};
template <typename Stat>
auto times_of(const Stat& st, int /*preferred*/) -> decltype(st.st_mtim, st.st_ctim, Times()) {
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}
template <typename Stat>
auto times_of(const Stat& st, long /*otherwise*/)
    -> decltype(st.st_mtimespec, st.st_ctimespec, Times()) {
  return {st.st_mtimespec.tv_sec, st.st_mtimespec.tv_nsec, st.st_ctimespec.tv_sec,
          st.st_ctimespec.tv_nsec};
}
Times times_of(const struct stat& st) {
  return times_of(st, 0);
}

// An image file or device, read where it is asked. The host tells of no
// write to a file and of no change of the disc in a drive: a file written
// in place (as dd conv=notrunc writes) is seen by its size, write time or
// change time, where the file system's clock moves between the writes;
// one replaced by another under its name leaves this descriptor on the
// old, whose bytes stay as they were.
class DescriptorSource : public ImageSource {
 public:
  DescriptorSource(posix::Descriptor fd, const struct stat& opened, std::uint64_t size)
      : fd_(std::move(fd)), opened_(opened), size_(size) {}

  std::uint64_t size() const override { return size_; }

  bool same_image() override {
    if (changed_ || S_ISBLK(opened_.st_mode)) return !changed_;
    struct stat now {};
    if (::fstat(fd_.get(), &now) != 0 || now.st_size != opened_.st_size ||
        times_of(now) != times_of(opened_)) {
      changed_ = true;
    }
    return !changed_;
  }
  bool same_disc() override { return !changed_; }
  bool sees_every_write() const override { return S_ISBLK(opened_.st_mode); }

 protected:
  Result<std::size_t> read_some_at(std::uint64_t offset, std::span<unsigned char> into) override {
    return posix::read_image_at(fd_.get(), offset, into);
  }

 private:
  posix::Descriptor fd_;
  struct stat opened_;  // what the descriptor was open on when the drive was
  std::uint64_t size_;
  bool changed_ = false;
};

}  // namespace

namespace host {

Result<std::unique_ptr<ImageSource>> open_image_source(const std::string& host_path) {
  Result<posix::OpenedImage> image = posix::open_image(host_path, [](int /*fd*/) {});
  if (!image.ok()) return {.error = image.error};
  return {std::make_unique<DescriptorSource>(std::move(image.value.fd), image.value.opened,
                                             image.value.size)};
}

}  // namespace host

}  // namespace dos
