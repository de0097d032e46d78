// The few host calls that the text streams and the interpreter are built
// on; textstream-posix.cc holds them for POSIX hosts.
#pragma once

#include <cstddef>
#include <string>

namespace dos::host {

// Like read(2) and write(2), retried on EINTR; -1 with errno on failure.
long read_some(int fd, char* data, std::size_t size);
bool write_all(int fd, const char* data, std::size_t size);
// False with errno when the close reports an error.
bool close_fd(int fd);
bool is_terminal(int fd);

// Opens an existing host file for reading; -1 with errno on failure, also
// for a directory.
int open_for_reading(const std::string& host_path);

// Creates a new, empty file beside `target` for it to be renamed over it
// later; its name goes to `temp_path`. -1 with errno on failure.
int create_beside(const std::string& target, std::string& temp_path);
// Renames `temp_path` over `target`; false with errno on failure.
bool replace(const std::string& temp_path, const std::string& target);
void remove_file(const std::string& host_path);

}  // namespace dos::host
