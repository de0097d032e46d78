// The lines quorvel writes into HCDAREAS.CTL, as the tests expect them.
#pragma once

#include <string>

#include "dos_text.h"

namespace kit_test {

inline std::string control_header(const std::string& title = "Test Disc",
                                  const std::string& date = "May 1994") {
  return crlf("% Areas file of Vandrosk.\n% " + title + " CDROM, " + date +
              ".\n% Created by Quorvel\n\n");
}

inline std::string control_block(const std::string& name, const std::string& info,
                                 const std::string& download, const std::string& list) {
  return crlf("Area " + name + "\n        Access           Disgrace/S\n        FileInfo         " +
              info + "\n        Download         " + download + "\n        FileList         " +
              list + "\nEnd Area\n\n");
}

}  // namespace kit_test
