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
// Returns `fd`, open for reading, or closes it and fails with EISDIR where
// it is a directory.
int refuse_directory(int fd);

// A file being written to take the place of its target once complete.
// Where the target does not exist yet and the host allows it, the file has
// no name until then, so that nothing of it is left if the process ends
// first; otherwise it has a temporary name beside the target.
struct PendingFile {
  int fd = -1;
  std::string target;     // symbolic links followed
  std::string temp_path;  // empty while the file has no name
};

// Creates a new, empty file for `target`; false with errno on failure.
// `target_exists` is false where the caller has just seen that there is no
// file, nor link, under that name: then nothing is looked up again.
bool create_beside(const std::string& target, bool target_exists, PendingFile& file);
// Closes the file and puts it in place of its target. False with errno on
// failure, the target then as it was; a failed close is a failure, since
// the bytes may not have reached the disk.
bool put_in_place(PendingFile& file);
// Closes the file and removes it; the target stays as it was.
void discard(PendingFile& file);

}  // namespace dos::host
