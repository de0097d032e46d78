// Disc images as drives on a POSIX host: the image file or device read by
// pread on its descriptor, and the choice between a folder and an image by
// what the host path names.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/cdrom.h>
#include <linux/fs.h>
#endif

#include <cerrno>
#include <optional>
#include <utility>

#include "dos/descriptor-posix.h"
#include "dos/iso9660.h"

namespace dos {

namespace {

// The count of discs a block device has held, where the host keeps one
// (Linux from 5.15): it changes when the disc does.
std::optional<std::uint64_t> disc_sequence(int fd) {
#if defined(BLKGETDISKSEQ)
  std::uint64_t sequence = 0;
  if (::ioctl(fd, BLKGETDISKSEQ, &sequence) == 0) return sequence;
#else
  static_cast<void>(fd);
#endif
  return std::nullopt;
}

// Where the last session of a disc of several sessions begins, as a CD
// drive tells through the host's CD-ROM driver: the disc as the host's own
// file system shows it. 0 for a disc of one session and for any other
// device.
std::uint64_t last_session_of(int fd) {
#if defined(CDROMMULTISESSION)
  cdrom_multisession session{};
  session.addr_format = CDROM_LBA;
  if (::ioctl(fd, CDROMMULTISESSION, &session) == 0 && session.xa_flag != 0 &&
      session.addr.lba > 0) {
    return static_cast<std::uint64_t>(session.addr.lba);
  }
#else
  static_cast<void>(fd);
#endif
  return 0;
}

// An image file or device, read where it is asked.
class DescriptorSource : public ImageSource {
 public:
  // A block device's disc: the count of discs it has held and the block
  // its last session begins at, where it tells.
  struct Disc {
    std::optional<std::uint64_t> sequence;
    std::uint64_t last_session = 0;
  };
  DescriptorSource(posix::Descriptor fd, std::uint64_t size, Disc disc)
      : fd_(std::move(fd)), size_(size), disc_(disc) {}

  bool read_at(std::uint64_t offset, std::span<unsigned char> into) override {
    while (!into.empty()) {
      if (offset > static_cast<std::uint64_t>(INT64_MAX)) break;
      ssize_t got = ::pread(fd_.get(), into.data(), into.size(), static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      // The end of the image before the bytes asked for: an image cut
      // since it was opened, or a device that reads short.
      if (got == 0) break;
      into = into.subspan(static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
    }
    if (!into.empty()) errno = EIO;
    return into.empty();
  }

  std::uint64_t size() const override { return size_; }

  bool same_disc() override {
    return !disc_.sequence || disc_sequence(fd_.get()) == disc_.sequence;
  }
  std::uint64_t last_session() const override { return disc_.last_session; }

 private:
  posix::Descriptor fd_;
  std::uint64_t size_;
  Disc disc_;
};

// Whether a file of this type may be read as a disc: a regular file or a
// block device, never a pipe, a socket, a terminal or another device.
bool holds_a_disc(mode_t mode) {
  return S_ISREG(mode) || S_ISBLK(mode);
}

// Opens a file or device for reading as an image source; null with errno,
// not_a_file for anything but a regular file or a block device. Nothing
// waits and nothing is read before the type is known: the name's type is
// looked at first, so that no other device is opened at all (opening some
// does something: a tape rewinds, a watchdog starts), and the open itself
// does not block, so that a pipe put there since is refused too.
std::unique_ptr<ImageSource> open_source(const std::string& host_path) {
  struct stat named {};
  if (::stat(host_path.c_str(), &named) == 0 && !holds_a_disc(named.st_mode)) {
    errno = not_a_file;
    return nullptr;
  }
  posix::Descriptor fd(::open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return nullptr;
  if (!holds_a_disc(st.st_mode)) {
    errno = not_a_file;
    return nullptr;
  }
  // From here on a read waits for the disc, as reads of a file do.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return nullptr;
  if (!S_ISBLK(st.st_mode)) {
    return std::make_unique<DescriptorSource>(std::move(fd), static_cast<std::uint64_t>(st.st_size),
                                              DescriptorSource::Disc{});
  }
  const off_t end = ::lseek(fd.get(), 0, SEEK_END);
  const std::uint64_t size = end < 0 ? 0 : static_cast<std::uint64_t>(end);
  const DescriptorSource::Disc disc{disc_sequence(fd.get()), last_session_of(fd.get())};
  return std::make_unique<DescriptorSource>(std::move(fd), size, disc);
}

}  // namespace

std::unique_ptr<Drive> open_host_drive(const std::string& host_path, std::string& why) {
  struct stat st {};
  if (::stat(host_path.c_str(), &st) == 0 && holds_a_disc(st.st_mode)) {
    return open_image_file(host_path, "/", open_source, why);
  }
  std::unique_ptr<Drive> drive = open_folder_drive(host_path);
  if (drive == nullptr) why = "can't be used: " + error_text(errno);
  return drive;
}

}  // namespace dos
