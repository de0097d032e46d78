// A small program on the host layer, for tests of what only a process
// shows: buffering of the standard streams and the end of the process.
// Each argument is one step: "1text" writes text to stdout, "2text" to
// stderr, "b" every byte from 0x00 to 0xFF to stdout, "ffile" creates the
// DOS file and writes "data" to it (committed by a later "c"), "hpath"
// writes "other" to the host file `path` as another process would, "xN"
// ends the process with status N.
#include <fstream>
#include <memory>

#include "dos/drives/drives.h"
#include "dos/process/process.h"

int main(int argc, char** argv) {
  dos::start(argc, argv, "probe");
  std::unique_ptr<dos::TextFile> file;
  for (int i = 1; i <= dos::arg_count(); ++i) {
    std::string_view step = dos::arg(i);
    if (step.empty()) continue;
    std::string_view text = step.substr(1);
    switch (step.front()) {
      case '1':
        dos::out().write(text);
        break;
      case '2':
        dos::err().write(text);
        break;
      case 'b':
        for (int byte = 0; byte <= 0xFF; ++byte) dos::out().put(static_cast<char>(byte));
        break;
      case 'f':
        file = dos::create_text(text).value;
        if (file == nullptr) dos::end_process(3);
        file->writer().write("data\n");
        break;
      case 'c':
        file->commit();
        break;
      case 'h':
        std::ofstream(std::string(text)) << "other";
        break;
      case 'x':
        dos::end_process(text.empty() ? 0 : text.front() - '0');
    }
  }
  dos::end_process(0);
}
