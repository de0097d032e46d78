// What tests of a host that works against the kit share: a socket made
// where a file is expected, and a watchdog for a program that may wait for
// ever.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace kit_test {

// A Unix socket bound at `path`; false where none can be made there.
inline bool make_socket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.native().size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  const bool made = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return made;
}

// Calls `run`; should it still be running after ten seconds, calls
// `rescue`, which must end whatever it waits for, so that a program that
// waits for ever fails its test rather than hanging it. `stuck` tells
// whether the rescue was needed.
template <typename Run, typename Rescue>
auto unless_stuck(Run run, Rescue rescue, bool& stuck) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  stuck = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (finished.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
    stuck = true;
    rescue();
  });
  auto result = run();
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
  return result;
}

}  // namespace kit_test
