// The header format interpreter: any format, title and date. The format is
// copied to a buffer of exactly its size, so that reading past its end is
// caught.
#include <memory>
#include <string_view>

#include "memory_reader.h"
#include "strevik/header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  DiscLabel label;
  std::size_t title = data[0] % 80, date = data[1] % 80;
  data += 2;
  size -= 2;
  if (title + date > size) return 0;
  label.title.assign(reinterpret_cast<const char*>(data), title);
  label.date.assign(reinterpret_cast<const char*>(data + title), date);
  std::size_t format_size = size - title - date;
  std::unique_ptr<char[]> format(new char[format_size]);
  std::copy(data + title + date, data + size, format.get());
  bool balance = true;
  std::string_view whole(format.get(), format_size);
  auto error = interpret_header(whole, label, balance, null_writer());
  if (error && (error->at.data() < whole.data() ||
                error->at.data() + error->at.size() > whole.data() + whole.size())) {
    __builtin_trap();
  }
  return 0;
}
