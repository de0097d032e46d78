// The text-stream reader: whatever the bytes and the piece sizes, the
// pieces put together are the input without its CRs, up to its first
// Ctrl-Z, and no piece is longer than asked for or runs past a line end.
#include <string>

#include "memory_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t limit = data[0] % 80 + 1;
  const bool whole_lines = data[0] >= 128;
  std::string expected;
  for (std::size_t i = 1; i < size && data[i] != 0x1A; ++i) {
    if (data[i] != '\r') expected += static_cast<char>(data[i]);
  }
  MemoryReader over(data + 1, size - 1);
  dos::TextReader* reader = &over.reader;
  std::string joined;
  if (whole_lines) {
    // Lines come back cut to the limit; check each against its source line.
    std::size_t at = 0;
    while (auto line = reader->read_line(limit)) {
      std::size_t end = expected.find('\n', at);
      std::string source = expected.substr(at, end == std::string::npos ? end : end - at);
      if (*line != source.substr(0, limit)) __builtin_trap();
      at = end == std::string::npos ? expected.size() : end + 1;
    }
    if (at != expected.size()) __builtin_trap();
    return 0;
  }
  while (auto piece = reader->read_piece(limit)) {
    if (piece->empty() || piece->size() > limit) __builtin_trap();
    if (piece->find('\n') != std::string_view::npos && piece->find('\n') != piece->size() - 1) {
      __builtin_trap();
    }
    joined.append(*piece);
  }
  if (joined != expected) __builtin_trap();
  return 0;
}
