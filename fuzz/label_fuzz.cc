// The disc label reader over any file: the fields stay within their limits
// and hold no double quote.
#include "common/disclabel.h"
#include "memory_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryReader over(data, size);
  dos::TextReader* reader = &over.reader;
  DiscLabel label;
  read_label(*reader, label);
  for (const std::string* field : {&label.title, &label.date}) {
    if (field->size() > label_value_limit) __builtin_trap();
    if (field->find('"') != std::string::npos || field->find('\0') != std::string::npos) {
      __builtin_trap();
    }
  }
  return 0;
}
