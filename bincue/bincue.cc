// cdbbs-bincue: makes a .bin of raw Mode 1 sectors and its .cue sheet from
// an ISO 9660 image, as a CD-ROM drive would read the disc burnt from it,
// for an operator who has no drive to rip one with.
//
//   cdbbs-bincue <image.iso> <name>     writes <name>.bin and <name>.cue
//
// Each is written under a name of its own first (<name>.bin.part,
// <name>.cue.part) and renamed only when whole, the .bin before the .cue:
// a failed run leaves neither, and a killed one no .cue that names a .bin
// cut short (its .part files are written over by the next run). A .bin or
// .cue that is there already is never written over.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bincue/raw-sector.h"
#include "dos/io/file.h"
#include "dos/process/process.h"
#include "dos/text/shown-name.h"

namespace {

constexpr std::string_view usage_text = "usage: cdbbs-bincue <image.iso> <name>\n";

struct Closer {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, Closer>;

// The outputs under their working names, removed at a failure.
std::string bin_part, cue_part;

// "cdbbs-bincue: <what> <path>: <reason>", what was begun removed, status 1.
[[noreturn]] void failed(std::string_view what, std::string_view path, std::string_view reason) {
  if (!bin_part.empty()) std::remove(bin_part.c_str());
  if (!cue_part.empty()) std::remove(cue_part.c_str());
  dos::report_host(std::string(what) + " " + dos::shown_name(path) + ": " + std::string(reason));
  dos::end_process(1);
}

[[noreturn]] void failed(std::string_view what, std::string_view path, int error) {
  failed(what, path, dos::error_text(error));
}

bool exists(const std::string& path) {
  const File file(std::fopen(path.c_str(), "rb"));
  return file != nullptr || errno != ENOENT;
}

// A file under the program's own working name: one that a killed run
// left there is written over.
File create(const std::string& path) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) failed("can't create", path, errno);
  return file;
}

// Closes `file`, written to `path`, with everything it buffered.
void finish(File file, const std::string& path) {
  const bool flushed = std::fflush(file.get()) == 0;
  const int error = errno;
  if (!flushed || std::fclose(file.release()) != 0)
    failed("can't write", path, flushed ? errno : error);
}

}  // namespace

int main(int argc, char** argv) {
  dos::start(argc, argv, "cdbbs-bincue");
  dos::answer_help_or_version(usage_text, {.words = {"mydisc.iso", "mydisc"}, .maps_drive = false});
  if (dos::arg_count() != 2 || dos::arg(1).empty() || dos::arg(2).empty()) {
    dos::fail(dos::err(), usage_text);
  }
  const std::string image(dos::arg(1)), name(dos::arg(2));
  const std::string bin = name + ".bin", cue = name + ".cue";
  // The cue sheet names the .bin beside it by its own name.
  const std::string bin_name = bin.substr(bin.find_last_of('/') + 1);
  if (!bincue::fits_cue_sheet(bin_name)) {
    failed("can't name", bin, "a cue sheet holds no double quote or control character in a name");
  }
  for (const std::string& path : {bin, cue}) {
    if (exists(path)) failed("won't write over", path, "it is there already");
  }

  const File input(std::fopen(image.c_str(), "rb"));
  if (!input) failed("can't read", image, errno);
  bin_part = bin + ".part";
  File output = create(bin_part);
  // The primary volume descriptor's place and identifier.
  constexpr std::uint32_t descriptor_sector = 16;
  constexpr std::string_view identifier = "CD001";
  std::array<unsigned char, bincue::user_size> block{};
  std::uint32_t sectors = 0;
  for (;;) {
    const std::size_t got = std::fread(block.data(), 1, block.size(), input.get());
    if (got == 0) break;
    if (got < block.size()) {
      if (std::ferror(input.get()) != 0) failed("can't read", image, errno);
      failed("can't convert", image, "its size is no whole number of 2,048-byte blocks");
    }
    if (sectors == bincue::sector_limit) {
      failed("can't convert", image, "it holds more blocks than a CD's addresses reach");
    }
    if (sectors == descriptor_sector &&
        std::string_view(reinterpret_cast<const char*>(block.data()) + 1, identifier.size()) !=
            identifier) {
      failed("can't convert", image, "it is no ISO 9660 image (no volume descriptor at block 16)");
    }
    const bincue::RawSector sector = bincue::mode1_sector(block, sectors);
    if (std::fwrite(sector.data(), 1, sector.size(), output.get()) != sector.size()) {
      failed("can't write", bin_part, errno);
    }
    ++sectors;
  }
  if (std::ferror(input.get()) != 0) failed("can't read", image, errno);
  if (sectors <= descriptor_sector) {
    failed("can't convert", image, "it is no ISO 9660 image (no volume descriptor at block 16)");
  }
  finish(std::move(output), bin_part);

  cue_part = cue + ".part";
  File sheet = create(cue_part);
  const std::string text = bincue::cue_sheet(bin_name);
  if (std::fwrite(text.data(), 1, text.size(), sheet.get()) != text.size()) {
    failed("can't write", cue_part, errno);
  }
  finish(std::move(sheet), cue_part);

  if (std::rename(bin_part.c_str(), bin.c_str()) != 0) failed("can't rename", bin_part, errno);
  bin_part.clear();
  if (std::rename(cue_part.c_str(), cue.c_str()) != 0) {
    const int error = errno;
    std::remove(bin.c_str());  // no .bin without the sheet that reads it
    failed("can't rename", cue_part, error);
  }
  cue_part.clear();
  dos::end_process(0);
}
