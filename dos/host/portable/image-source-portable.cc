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
    if (offset > static_cast<std::uint64_t>(INT64_MAX)) return {0};
    for (;;) {
      ssize_t got = ::pread(fd_.get(), into.data(), into.size(), static_cast<off_t>(offset));
      if (got >= 0) return {static_cast<std::size_t>(got)};
      if (errno != EINTR) return {0, errno};
    }
  }

 private:
  posix::Descriptor fd_;
  struct stat opened_;  // what the descriptor was open on when the drive was
  std::uint64_t size_;
  bool changed_ = false;
};

// Whether a file of this type may be read as a disc: a regular file or a
// block device, never a pipe, a socket, a terminal or another device.
bool is_disc_type(mode_t mode) {
  return S_ISREG(mode) || S_ISBLK(mode);
}

}  // namespace

namespace host {

bool opens_as_image(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0 && is_disc_type(st.st_mode);
}

// The name's type is looked at first, so that no other device is opened
// at all (opening some does something: a tape rewinds, a watchdog
// starts), and the open itself does not block, so that a pipe put there
// since is refused too.
Result<std::unique_ptr<ImageSource>> open_image_source(const std::string& host_path) {
  struct stat named {};
  if (::stat(host_path.c_str(), &named) == 0 && !is_disc_type(named.st_mode)) {
    return {.error = not_a_file};
  }
  posix::Descriptor fd(::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return {.error = errno};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {.error = errno};
  if (!is_disc_type(st.st_mode)) return {.error = not_a_file};
  // From here on a read waits for the disc, as reads of a file do.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {.error = errno};
  if (!S_ISBLK(st.st_mode)) {
    return {std::make_unique<DescriptorSource>(std::move(fd), st,
                                               static_cast<std::uint64_t>(st.st_size))};
  }
  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  return {std::make_unique<DescriptorSource>(std::move(fd), st,
                                             end < 0 ? 0 : static_cast<std::uint64_t>(end))};
}

}  // namespace host

}  // namespace dos
