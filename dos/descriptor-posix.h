// Files by descriptor on a POSIX host, shared by the standard streams and
// the folder drive.
#pragma once

#include <cstddef>

#include "dos/file.h"

namespace dos::posix {

// Like read(2) and write(2), retried on EINTR and waited out (poll) on
// EAGAIN, so that a descriptor left non-blocking by whoever set it up
// behaves as a blocking one.
long read_some(int fd, char* data, std::size_t size);
bool write_all(int fd, const char* data, std::size_t size);
// False with errno when the close reports an error.
bool close_fd(int fd);

class DescriptorInput : public Input {
 public:
  DescriptorInput(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~DescriptorInput() override;
  DescriptorInput(const DescriptorInput&) = delete;
  DescriptorInput& operator=(const DescriptorInput&) = delete;
  long read(char* data, std::size_t size) override { return read_some(fd_, data, size); }

 private:
  int fd_;
  bool owned_;
};

class DescriptorOutput : public Output {
 public:
  explicit DescriptorOutput(int fd) : fd_(fd) {}
  bool write(const char* data, std::size_t size) override { return write_all(fd_, data, size); }

 private:
  int fd_;
};

}  // namespace dos::posix
