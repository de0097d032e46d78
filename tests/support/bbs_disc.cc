#include "bbs_disc.h"

#include <filesystem>
#include <utility>

namespace kit_test {

namespace fs = std::filesystem;

BbsDisc::BbsDisc() : BbsDisc(std::string()) {
  disc_host_ = (scratch / "disc").string();
  label("DISC_TITLE=\"Test Disc\"\r\nDISC_DATE=\"May 1994\"\r\n");
}

BbsDisc::BbsDisc(std::string disc_host) : disc_host_(std::move(disc_host)) {
  fs::create_directories(scratch / "c");
  fs::create_directories(scratch / "work");
}

void BbsDisc::label(const std::string& bytes) const {
  scratch.write("disc/CDROM.CFG", bytes);
}

void BbsDisc::index(const std::string& bytes) const {
  scratch.write("disc/_BBS/DIRS.TXT", bytes);
}

std::string BbsDisc::control() const {
  return scratch.read("work/HCDAREAS.CTL");
}

std::vector<std::string> BbsDisc::env() const {
  return {"DOSDRIVE_M=" + disc_host_, "DOSDRIVE_C=" + (scratch / "c").string()};
}

Result BbsDisc::run(const std::string& program, Launch how) const {
  for (auto& entry : env()) how.env.push_back(std::move(entry));
  if (how.cwd.empty()) how.cwd = scratch / "work";
  return kit_test::run(program, how);
}

}  // namespace kit_test
