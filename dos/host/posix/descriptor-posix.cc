#include "dos/host/posix/descriptor-posix.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace dos::posix {

namespace {

// Waits until `fd` is ready for `events`.
int wait_for(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (::poll(&ready, 1, -1) >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

Result<std::size_t> read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, data, size);
    if (got >= 0) return {static_cast<std::size_t>(got)};
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (int error = wait_for(fd, POLLIN)) return {.error = error};
    } else if (errno != EINTR) {
      return {.error = errno};
    }
  }
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (int error = wait_for(fd, POLLOUT)) return error;
      } else if (errno != EINTR) {
        return errno;
      }
      continue;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return 0;
}

int close_fd(int fd) {
  return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

Result<std::size_t> DescriptorInput::read(char* data, std::size_t size) {
  if (at_end_) return {0};
  Result<std::size_t> got = read_some(fd_, data, size);
  if (got.ok() && size_) {
    delivered_ += got.value;
    at_end_ = got.value < size && delivered_ == *size_;
  }
  return got;
}

int DescriptorInput::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) != 0) return errno;
  delivered_ = 0;
  at_end_ = false;
  return 0;
}

DescriptorInput::~DescriptorInput() {
  if (owned_) close_fd(fd_);
}

Result<std::unique_ptr<Input>> regular_file_input(Descriptor fd, bool through_link) {
  if (fd.get() < 0) return {.error = errno == ENXIO ? not_a_file : errno};
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {.error = errno};
  if (!S_ISREG(st.st_mode)) return {.error = S_ISDIR(st.st_mode) ? EISDIR : not_a_file};
  // The size is carried to the reads, which need not ask for the end.
  return {std::make_unique<DescriptorInput>(fd.release(), true,
                                            static_cast<std::uint64_t>(st.st_size), through_link)};
}

int list_directory(Descriptor fd, const std::function<void(std::string_view)>& each) {
  DIR* dir = fd.get() < 0 ? nullptr : ::fdopendir(fd.get());
  if (dir == nullptr) return errno;
  fd.release();
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") each(name);
  }
  ::closedir(dir);
  return error;
}

}  // namespace dos::posix
