// Paths on a drive written in tests as their names joined by '/'
// ("A/FILES.BBS", "" for the root), made into the names a drive takes.
#pragma once

#include <string_view>

#include "dos/disc/drive-names.h"

namespace kit_test {

inline dos::DriveNames names(std::string_view joined) {
  dos::DriveNames path;
  while (!joined.empty()) {
    const std::size_t slash = joined.find('/');
    path.push_back(joined.substr(0, slash));
    joined.remove_prefix(slash == std::string_view::npos ? joined.size() : slash + 1);
  }
  return path;
}

}  // namespace kit_test
