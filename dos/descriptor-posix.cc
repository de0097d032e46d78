/*
 * Repeats read and write until they get through or fail for real, sharing one poll helper for the
 * waits and leaving errno to the caller.
 */
#include "dos/descriptor-posix.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace dos::posix {

namespace {

// Waits until `fd` is ready for `events`; false with errno on failure.
bool wait_for(int fd, short events) {
  pollfd ready{fd, events, 0};
  for (;;) {
    // An error or hang-up also counts as ready here; the retried call then reports it.
    if (::poll(&ready, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

long read_some(int fd, char* data, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, data, size);
    if (got >= 0) return got;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!wait_for(fd, POLLIN)) return -1;
    } else if (errno != EINTR) {
      return -1;
    }
  }
}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait_for(fd, POLLOUT)) return false;
      } else if (errno != EINTR) {
        return false;
      }
      continue;
    }
    // After 4 of 10 bytes are put, the loop goes on with the other 6.
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool close_fd(int fd) {
  // Not retried: on Linux an interrupted close has already freed the descriptor, and its number
  // may since be another file's.
  return ::close(fd) == 0 || errno == EINTR;
}

DescriptorInput::~DescriptorInput() {
  if (owned_) close_fd(fd_);
}

}  // namespace dos::posix
