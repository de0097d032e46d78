// A text reader over bytes held in memory, for the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "dos/text/text.h"
#include "memory_files.h"

struct MemoryReader {
  MemoryReader(const std::uint8_t* data, std::size_t size)
      : input(std::string_view(reinterpret_cast<const char*>(data), size)), reader(input) {}
  kit_test::MemoryInput input;
  dos::TextReader reader;
};

// A writer whose bytes go nowhere.
inline dos::TextWriter& null_writer() {
  struct Nowhere : dos::Output {
    int write(const char*, std::size_t) override { return 0; }
  };
  static Nowhere nowhere;
  static dos::TextWriter writer(nowhere, dos::TextWriter::Buffering::blocks, "null", nullptr);
  return writer;
}
