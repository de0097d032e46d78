// What an interrupted run must undo before it ends: the named files it is
// writing and an interpreter it is waiting for. The host's handler for
// the signals or console events that interrupt a run (process-*.cc under dos/host)
// reads this, so it is kept in plain storage that a handler may read:
// no allocation, no lock, each slot published by an atomic flag.
#pragma once

#include <cstddef>
#include <string_view>

namespace dos::interruption {

// Named files held at once: the control file and one list copy, each with
// a name beside it, and room to spare.
constexpr std::size_t most_names = 8;

// Holds `path` (a host path) to be removed if the run is interrupted;
// the slot to release once the file is in place or removed, or -1 where
// no slot is free or the path is too long to hold.
int hold_name(std::string_view path);
void release_name(int slot);

// The interpreter child being waited for, 0 for none.
void hold_child(long process);
void release_child();

// For the handler: the held name in `slot`, or nullptr; the child.
const char* held_name(std::size_t slot);
long held_child();

// The line the handler writes: `before`, the count, `after`. The count is
// raised as the run goes on.
void say(std::string_view before, std::string_view after);
void count(long done);
// The line laid out in `line`, "<program>: <before><count><after>" and
// CR LF, cut at `room` bytes, for the handler to write: its size, 0 where
// no line was set (a program that sets none is ended with nothing said).
// No allocation and no lock, so that a signal handler may call it.
std::size_t told(const char* program, char* line, std::size_t room);

}  // namespace dos::interruption
