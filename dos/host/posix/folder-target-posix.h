// A copy's target opened with no link followed, told by its own
// descriptor: what each POSIX host's folder side hands the replace.
#pragma once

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

}  // namespace dos::posix
