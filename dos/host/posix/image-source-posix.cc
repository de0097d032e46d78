// Disc images on a POSIX host, as the Linux and the portable host both
// open and read them: by the image's descriptor, never another device.
#include "dos/host/posix/image-source-posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "dos/host/host.h"
#include "dos/io/io.h"

namespace dos {

namespace {

// Whether a file of this type may be read as a disc: a regular file or a
// block device, never a pipe, a socket, a terminal or another device.
bool is_disc_type(mode_t mode) {
  return S_ISREG(mode) || S_ISBLK(mode);
}

}  // namespace

namespace posix {

// The name's type is looked at first, so that no other device is opened
// at all (opening some does something: a tape rewinds, a watchdog
// starts), and the open itself does not block, so that a pipe put there
// since is refused too.
Result<OpenedImage> open_image(const std::string& host_path,
                               const std::function<void(int fd)>& just_opened) {
  struct stat named {};
  if (::stat(host_path.c_str(), &named) == 0 && !is_disc_type(named.st_mode)) {
    return {.error = not_a_file};
  }
  Descriptor fd(::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return {.error = errno};
  just_opened(fd.get());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {.error = errno};
  if (!is_disc_type(st.st_mode)) return {.error = not_a_file};
  // From here on a read waits for the disc, as reads of a file do.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {.error = errno};
  if (!S_ISBLK(st.st_mode)) {
    return {OpenedImage{std::move(fd), st, static_cast<std::uint64_t>(st.st_size)}};
  }
  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  return {OpenedImage{std::move(fd), st, end < 0 ? 0 : static_cast<std::uint64_t>(end)}};
}

Result<std::size_t> read_image_at(int fd, std::uint64_t offset, std::span<unsigned char> into) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return {0};
  for (;;) {
    ssize_t got = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
    if (got >= 0) return {static_cast<std::size_t>(got)};
    if (errno != EINTR) return {0, errno};
  }
}

}  // namespace posix

namespace host {

bool opens_as_image(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0 && is_disc_type(st.st_mode);
}

}  // namespace host

}  // namespace dos
