// A copy's target opened with no link followed, told by its own
// descriptor: what each POSIX host's folder side hands the replace.
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

#include "dos/drives/folder-drive.h"
#include "dos/host/host.h"
#include "dos/host/posix/descriptor-posix.h"
#include "dos/host/posix/host-files-posix.h"

namespace dos::posix {

// The file open on `fd`, looked at by the descriptor (`seen` holds the path
// it was opened by); refused where it is a folder or no regular file.
inline OpenedTarget target_of_descriptor(Descriptor fd, host::Target seen) {
  std::uint64_t size = 0;
  if (look_at_opened(fd.get(), seen, size) != 0) return target_not_opened(errno);
  if (seen.directory) return target_not_opened(EISDIR);
  if (seen.special) return target_not_opened(not_a_file);
  return target_opened({std::make_unique<DescriptorInput>(fd.release(), true, size)},
                       std::move(seen));
}

// Opens the copy target at `seen.path`, no link followed: what it is told by
// its descriptor, or nothing there, or, where the open failed at the
// operator's link (`failed_at_link(error, at)`, as this host's O_NOFOLLOW
// tells it), the file the link leads to, looked at again where it is
// replaced, by where the link leads.
template <typename FailedAtLink>
OpenedTarget open_target_at(host::Target seen, FailedAtLink failed_at_link) {
  constexpr int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  const AtPath at = at_path(seen.path);
  Descriptor fd(::openat(at.dir, at.name.c_str(), flags | O_NOFOLLOW));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return target_not_opened(error, true);
    if (failed_at_link(error, at)) {
      return target_opened(
          regular_file_input(Descriptor(::openat(at.dir, at.name.c_str(), flags)), true));
    }
    return target_not_opened(error == ENXIO ? not_a_file : error);
  }
  return target_of_descriptor(std::move(fd), std::move(seen));
}

}  // namespace dos::posix
