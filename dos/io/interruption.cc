#include "dos/io/interruption.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace dos::interruption {

namespace {

// A host path as long as the longest the hosts accept.
constexpr std::size_t longest_path = 4096;

struct Slot {
  std::atomic<bool> used{false};
  std::array<char, longest_path + 1> path{};
};

std::array<Slot, most_names> slots;
std::atomic<long> child{0};

constexpr std::size_t longest_line_part = 256;
std::array<char, longest_line_part + 1> before_count{};
std::array<char, longest_line_part + 1> after_count{};
std::atomic<bool> line_set{false};
std::atomic<long> done_count{0};

void copy_into(std::array<char, longest_line_part + 1>& into, std::string_view text) {
  const std::size_t size = std::min(text.size(), longest_line_part);
  std::memcpy(into.data(), text.data(), size);
  into[size] = '\0';
}

}  // namespace

int hold_name(std::string_view path) {
  if (path.size() > longest_path) return -1;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    Slot& slot = slots[i];
    if (slot.used.load()) continue;
    std::memcpy(slot.path.data(), path.data(), path.size());
    slot.path[path.size()] = '\0';
    // Published only once the whole path is there.
    slot.used.store(true);
    return static_cast<int>(i);
  }
  return -1;
}

void release_name(int slot) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < slots.size()) {
    slots[static_cast<std::size_t>(slot)].used.store(false);
  }
}

void hold_child(long process) {
  child.store(process);
}

void release_child() {
  child.store(0);
}

const char* held_name(std::size_t slot) {
  if (slot >= slots.size() || !slots[slot].used.load()) return nullptr;
  return slots[slot].path.data();
}

long held_child() {
  return child.load();
}

void say(std::string_view before, std::string_view after) {
  line_set.store(false);
  copy_into(before_count, before);
  copy_into(after_count, after);
  line_set.store(true);
}

void count(long done) {
  done_count.store(done);
}

std::size_t told(const char* program, char* line, std::size_t room) {
  if (!line_set.load()) return 0;
  std::size_t size = 0;
  auto append = [&](const char* text) {
    while (*text != '\0' && size < room) line[size++] = *text++;
  };
  append(program);
  append(": ");
  append(before_count.data());
  // The count's digits, written backwards, then turned round.
  char digits[24];
  std::size_t count = 0;
  for (auto n = static_cast<unsigned long>(done_count.load()); count == 0 || n > 0; n /= 10) {
    digits[count++] = static_cast<char>('0' + n % 10);
  }
  while (count > 0 && size < room) line[size++] = digits[--count];
  append(after_count.data());
  append("\r\n");
  return size;
}

}  // namespace dos::interruption
