// The operator's files on a POSIX host: what the Linux and the portable
// host do alike (host-files-posix.cc), over what each host's own file
// gives it: how a path is reached by the *at calls, and the host's own
// file being written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dos/host/host.h"
#include "dos/host/posix/descriptor-posix.h"

namespace dos::posix {

// Given by each host's own file.
// A host path as a directory and a name for the *at calls, as this host
// reaches it (through a folder it holds open, where the path lies in one).
AtPath reach(const std::string& path);
// The host's file being written, over the descriptor of a new file.
std::unique_ptr<host::WrittenFile> written_file(int fd);

// The owner, group and mode the host gave a file just made.
struct GivenToNew {
  unsigned owner = 0;
  unsigned group = 0;
  unsigned mode = 0;
};
std::optional<GivenToNew> given_to(int fd);

// Where the process may, a new file takes over the owner, group and mode
// of the one it replaces: told what the new file was given, or looking.
void take_over(int fd, const host::Target& replaced, const GivenToNew& given);
void take_over(int fd, const host::Target& replaced);

// What the file open on `fd` is, as look_at tells it of the path it was
// opened by with no link followed, told by the descriptor itself in the
// call that also gives its size: `seen` holds that path already. Where
// the descriptor does not tell whether the host lets the file be
// replaced, `seen` says so (access_unknown), for the replace to ask. -1
// with errno where the descriptor cannot be looked at.
int look_at_opened(int fd, host::Target& seen, std::uint64_t& size);

// Follows symbolic links from `path` to the file they name.
std::string follow_links(std::string path);

// Removes the file a dead run left at `path`: only where no process of
// that number lives and the file is a regular one, reached with no link
// followed, opened with `open_flags` besides and found with no run's lock
// on it by `unlocked`.
int remove_leftover(const std::string& path, long process, int open_flags,
                    bool (*unlocked)(int fd));

}  // namespace dos::posix
