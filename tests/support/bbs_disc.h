// A disc and a BBS side by side, as a run of the kit meets them, in a
// scratch folder of their own: the disc ("disc", mapped as M:, labelled
// Test Disc of May 1994), the BBS drive ("c", mapped as C:) and the work
// folder ("work") the programs start in, where quorvel writes
// HCDAREAS.CTL.
#pragma once

#include <string>
#include <vector>

#include "run.h"

namespace kit_test {

class BbsDisc {
 public:
  // M: the folder "disc".
  BbsDisc();
  // M: `disc_host`, an image or a device, and no folder "disc".
  explicit BbsDisc(std::string disc_host);

  void label(const std::string& bytes) const;  // the disc's CDROM.CFG
  void index(const std::string& bytes) const;  // the disc's _BBS/DIRS.TXT
  std::string control() const;                 // work/HCDAREAS.CTL, "" where there is none
  // DOSDRIVE_M and DOSDRIVE_C.
  std::vector<std::string> env() const;
  // Runs `program` with env() after how.env, in the work folder where
  // how.cwd names no other.
  Result run(const std::string& program, Launch how) const;

  Scratch scratch;

 private:
  std::string disc_host_;
};

}  // namespace kit_test
