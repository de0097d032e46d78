// Disc images on a POSIX host: the image file or device read by pread on
// its descriptor.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "dos/disc/image-source.h"
#include "dos/host/host.h"
#include "dos/host/posix/descriptor-posix.h"
#include "dos/host/posix/image-source-posix.h"
#include "dos/io/io.h"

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

// The kernel's word that an image file was written: an inotify watch for
// IN_MODIFY on the opened file itself (through /proc/self/fd, so that no
// other file put under its name since is watched), set before the file's
// size and times are taken. Looked at by one read that does not block.
// None where the host gives none: no inotify, or its limits reached
// (watches or instances, open files).
class WriteWatch {
 public:
  WriteWatch() = default;
#if defined(__linux__)
  explicit WriteWatch(int watched) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    char path[48];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", watched);
    if (fd_.get() >= 0 && ::inotify_add_watch(fd_.get(), path, IN_MODIFY) < 0) {
      fd_ = posix::Descriptor();
    }
  }
#else
  explicit WriteWatch(int) {}
#endif

  bool watching() const {
    return fd_.get() >= 0;
  }

  // Whether a write was told since the last look; true too where the
  // kernel dropped events (its queue full).
  bool written() {
#if defined(__linux__)
    if (fd_.get() < 0) return false;
    alignas(inotify_event) char events[4096];
    for (;;) {
      const ssize_t got = ::read(fd_.get(), events, sizeof events);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        inotify_event event{};
        std::memcpy(&event, events + at, sizeof event);
        if ((event.mask & (IN_MODIFY | IN_Q_OVERFLOW)) != 0) return true;
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
#else
    return false;
#endif
  }

 private:
  posix::Descriptor fd_;
};

// An image file or device, read where it is asked.
class DescriptorSource : public ImageSource {
 public:
  // A block device's disc: the count of discs it has held and the block
  // its last session begins at, where it tells.
  struct Disc {
    std::optional<std::uint64_t> sequence;
    std::uint64_t last_session = 0;
  };
  DescriptorSource(posix::Descriptor fd, const struct stat& opened, std::uint64_t size, Disc disc,
                   WriteWatch watch = {})
      : fd_(std::move(fd)), opened_(opened), size_(size), disc_(disc), watch_(std::move(watch)) {}

  std::uint64_t size() const override { return size_; }

  bool same_disc() override {
    if (!changed_ && disc_.sequence && disc_sequence(fd_.get()) != disc_.sequence) changed_ = true;
    return !changed_;
  }

  // A file written in place (as dd conv=notrunc writes) keeps its inode
  // but not its size, write time or change time, where the file system's
  // clock moves between the writes; the kernel's word of the write is
  // looked at beside them, for a file system whose clock ticks in whole
  // seconds. One replaced by another under its name leaves this
  // descriptor on the old, whose bytes stay as they were.
  bool same_image() override {
    if (changed_ || S_ISBLK(opened_.st_mode)) return same_disc();
    struct stat now {};
    if (watch_.written() || ::fstat(fd_.get(), &now) != 0 || now.st_size != opened_.st_size ||
        now.st_mtim.tv_sec != opened_.st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != opened_.st_mtim.tv_nsec ||
        now.st_ctim.tv_sec != opened_.st_ctim.tv_sec ||
        now.st_ctim.tv_nsec != opened_.st_ctim.tv_nsec) {
      changed_ = true;
    }
    return !changed_;
  }
  std::uint64_t last_session() const override { return disc_.last_session; }
  bool sees_every_write() const override { return S_ISBLK(opened_.st_mode) || watch_.watching(); }

 protected:
  Result<std::size_t> read_some_at(std::uint64_t offset, std::span<unsigned char> into) override {
    return posix::read_image_at(fd_.get(), offset, into);
  }

 private:
  posix::Descriptor fd_;
  struct stat opened_;  // what the descriptor was open on when the drive was
  std::uint64_t size_;
  Disc disc_;
  WriteWatch watch_;
  bool changed_ = false;
};

}  // namespace

namespace host {

Result<std::unique_ptr<ImageSource>> open_image_source(const std::string& host_path) {
  // Watched before its size and times are taken: a write between the two
  // is then seen by one or the other.
  WriteWatch watch;
  Result<posix::OpenedImage> image =
      posix::open_image(host_path, [&watch](int fd) { watch = WriteWatch(fd); });
  if (!image.ok()) return {.error = image.error};
  posix::OpenedImage& opened = image.value;
  if (!S_ISBLK(opened.opened.st_mode)) {
    return {std::make_unique<DescriptorSource>(std::move(opened.fd), opened.opened, opened.size,
                                               DescriptorSource::Disc{}, std::move(watch))};
  }
  const DescriptorSource::Disc disc{disc_sequence(opened.fd.get()),
                                    last_session_of(opened.fd.get())};
  return {
      std::make_unique<DescriptorSource>(std::move(opened.fd), opened.opened, opened.size, disc)};
}

}  // namespace host

}  // namespace dos
