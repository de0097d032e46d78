// What is read through a drive stays inside it. From the input, a small tree
// of folders, files and symbolic links (absolute, relative, looping,
// dangling, climbing with "..", naming what lies outside by host path) is
// built under a fresh drive root, beside files outside the root that bear
// the same names as those inside. DOS paths decoded from the rest of the
// input are then opened and resolved on that drive twice over: once with
// the kernel keeping the lookup inside (drive M:, mapped by DOSDRIVE_M) and
// once with the drive's own walk (drive W:). Every file made inside holds
// its own text, so what is read tells which file was opened: it must be one
// made inside the root, the same through both lookups, and the same as what
// resolve() finds.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drives/drives.h"

namespace {

// The names the tree is made of and the paths are typed with: case variants
// of one another, so that the case rule has choices to make, a name with
// bytes beyond a to z, and the name of the file beside the root.
constexpr const char* names[] = {"a",        "A",       "Dir", "DIR", "dir",       "File.Txt",
                                 "FILE.TXT", "outside", "x",   "X",   "\xc9t\xe9z"};
constexpr int name_count = sizeof names / sizeof names[0];

// The names that are folders beside the root, each holding a file of every
// name; the others are files there.
bool folder_outside(std::string_view name) {
  return name == "a" || name == "A" || name == "Dir" || name == "DIR" || name == "dir";
}

constexpr std::string_view outside_text = "OUTSIDE";
constexpr int max_entries = 16;

void show_tree();

// The base directory once made, taken away at the end of the run, also
// one that ends on a finding.
std::string& made_base() {
  static std::string dir;
  return dir;
}

void remove_base() {
  std::error_code ignored;
  if (!made_base().empty()) std::filesystem::remove_all(made_base(), ignored);
}

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "path_fuzz: %s: %s\n", what, detail.c_str());
  show_tree();
  remove_base();
  __builtin_trap();
}

void write_file(const std::string& path, std::string_view text) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    fail("cannot make", path);
  }
  ::close(fd);
}

// The base directory: the drive's root "drive" and, beside it, "outside"
// and a file or folder of every name, all holding outside_text. Made once,
// on a memory file system where there is one.
struct Base {
  std::string dir;   // with no final slash
  std::string root;  // the drive's root, with no final slash
};

const Base& base() {
  static const Base made = [] {
    Base b;
    for (const char* parent : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(parent) + "/kit-path-fuzz-XXXXXX";
      if (::mkdtemp(pattern.data()) != nullptr) {
        b.dir = pattern;
        break;
      }
    }
    if (b.dir.empty()) fail("cannot make a directory", "/dev/shm or /tmp");
    made_base() = b.dir;
    std::atexit(remove_base);
    b.root = b.dir + "/drive";
    if (::mkdir(b.root.c_str(), 0755) != 0) fail("cannot make", b.root);
    for (const char* name : names) {
      std::string path = b.dir + "/" + name;
      if (!folder_outside(name)) {
        write_file(path, outside_text);
        continue;
      }
      if (::mkdir(path.c_str(), 0755) != 0) fail("cannot make", path);
      for (const char* inner : names) write_file(path + "/" + inner, outside_text);
    }
    ::setenv("DOSDRIVE_M", b.root.c_str(), 1);
#if defined(__linux__)
    // Told once, so that a run on a host without it is not taken for a
    // run of both lookups.
    int root = ::open(b.root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_IN_ROOT;
    long fd = ::syscall(SYS_openat2, root, ".", &how, sizeof how);
    if (fd < 0) {
      std::fprintf(stderr, "path_fuzz: no openat2 here (%s): both drives walk\n",
                   dos::error_text(errno).c_str());
    } else {
      ::close(static_cast<int>(fd));
    }
    ::close(root);
#endif
    return b;
  }();
  return made;
}

// `name` with the letters that `mask` picks in the other case.
std::string mixed_case(std::string_view name, std::uint8_t mask) {
  std::string mixed(name);
  int bit = 0;
  for (char& c : mixed) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && (mask >> (bit++ % 8) & 1) != 0) c = static_cast<char>(c ^ 0x20);
  }
  return mixed;
}

// The tree of one run: what was made below the root, in order, so that it
// is taken away again in reverse.
struct Tree {
  struct Made {
    std::string path;  // host path
    bool folder;
  };
  std::vector<Made> made;
  std::vector<std::string> texts;  // of the files made, each its own

  void clear() {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      if ((it->folder ? ::rmdir(it->path.c_str()) : ::unlink(it->path.c_str())) != 0) {
        fail("cannot take away", it->path);
      }
    }
    made.clear();
    texts.clear();
  }
};

Tree& tree() {
  static Tree t;
  return t;
}

// Lists the tree below the root, for a finding's report.
void show_tree() {
  for (const Tree::Made& made : tree().made) {
    std::string line = made.path;
    struct stat st {};
    char text[4096];
    ::lstat(made.path.c_str(), &st);
    if (S_ISDIR(st.st_mode)) {
      line += "/";
    } else if (S_ISLNK(st.st_mode)) {
      ssize_t got = ::readlink(made.path.c_str(), text, sizeof text);
      line += " -> " + std::string(text, got < 0 ? 0 : static_cast<std::size_t>(got));
    } else if (S_ISFIFO(st.st_mode)) {
      line += " (pipe)";
    } else {
      int fd = ::open(made.path.c_str(), O_RDONLY | O_CLOEXEC);
      ssize_t got = fd < 0 ? 0 : ::read(fd, text, sizeof text);
      if (fd >= 0) ::close(fd);
      line += " = " + std::string(text, got < 0 ? 0 : static_cast<std::size_t>(got));
    }
    std::fprintf(stderr, "  %s\n", line.c_str());
  }
}

// The text of a link: a start (none, the drive's root, the base directory
// or the drive's root by host path, or a climb) and a few names.
std::string link_text(FuzzedDataProvider& in) {
  const Base& b = base();
  std::string text;
  switch (in.ConsumeIntegralInRange(0, 4)) {
    case 1:
      text = "/";
      break;
    case 2:
      text = b.dir + "/";
      break;
    case 3:
      text = b.root + "/";
      break;
    case 4:
      for (int up = in.ConsumeIntegralInRange(1, 4); up > 0; --up) text += "../";
      break;
    default:
      break;
  }
  for (int count = in.ConsumeIntegralInRange(0, 3), i = 0; i < count; ++i) {
    if (i > 0) text += '/';
    int pick = in.ConsumeIntegralInRange(0, name_count + 1);
    text += pick < name_count ? names[pick] : pick == name_count ? ".." : ".";
  }
  if (in.ConsumeBool()) text += '/';
  return text.empty() ? std::string(".") : text;
}

void build_tree(FuzzedDataProvider& in) {
  const Base& b = base();
  Tree& t = tree();
  std::vector<std::string> folders = {b.root};
  const int entries = in.ConsumeIntegralInRange(0, max_entries);
  for (int n = 0; n < entries; ++n) {
    // One value at a time, so that they are taken in the input's order.
    const std::string parent =
        folders[in.ConsumeIntegralInRange<std::size_t>(0, folders.size() - 1)];
    const char* name = names[in.ConsumeIntegralInRange(0, name_count - 1)];
    const std::string path = parent + "/" + mixed_case(name, in.ConsumeIntegral<std::uint8_t>());
    const int kind = in.ConsumeIntegralInRange(0, 7);
    if (kind < 2) {
      if (::mkdir(path.c_str(), 0755) != 0) continue;
      t.made.push_back({path, true});
      folders.push_back(path);
    } else if (kind < 4) {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) continue;
      t.made.push_back({path, false});
      std::string text = "inside:" + std::to_string(n);
      if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        fail("cannot write", path);
      }
      ::close(fd);
      t.texts.push_back(std::move(text));
    } else if (kind < 7) {
      if (::symlink(link_text(in).c_str(), path.c_str()) != 0) continue;
      t.made.push_back({path, false});
    } else {
      // A pipe, which is never read.
      if (::mkfifo(path.c_str(), 0644) != 0) continue;
      t.made.push_back({path, false});
    }
  }
}

// A DOS path without its drive: raw bytes, or names of the tree in any
// case, "." and ".." and empty names, joined by either separator.
std::string dos_path(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeRandomLengthString(64);
  std::string path;
  if (in.ConsumeBool()) path += '\\';
  for (int count = in.ConsumeIntegralInRange(1, 6), i = 0; i < count; ++i) {
    if (i > 0) path += in.ConsumeBool() ? '/' : '\\';
    int pick = in.ConsumeIntegralInRange(0, name_count + 2);
    if (pick < name_count) {
      path += mixed_case(names[pick], in.ConsumeIntegral<std::uint8_t>());
    } else if (pick == name_count) {
      path += "..";
    } else if (pick == name_count + 1) {
      path += ".";
    }
  }
  return path;
}

// What opening a path gave: the file's text, or the errno value.
struct Opened {
  bool ok = false;
  std::string text;
  int error = 0;
  bool operator==(const Opened&) const = default;
  std::string show() const {
    return ok ? "\"" + text + "\""
              : "error " + std::to_string(error) + " (" + dos::error_text(error) + ")";
  }
};

Opened take(dos::Result<std::unique_ptr<dos::Input>> input) {
  Opened opened;
  if (!input.ok()) {
    opened.error = input.error;
    return opened;
  }
  opened.ok = true;
  char buffer[64];
  for (;;) {
    dos::Result<std::size_t> got = input.value->read(buffer, sizeof buffer);
    if (!got.ok()) fail("cannot read", "an opened file");
    if (got.value == 0) break;
    opened.text.append(buffer, got.value);
    if (opened.text.size() > 64) break;
  }
  return opened;
}

// Whether `text` is that of a file made inside the root in this run.
bool made_inside(const std::string& text) {
  const std::vector<std::string>& texts = tree().texts;
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Opens and resolves `path` on one drive; traps on a name parsed that is
// none, a file from outside the root, a resolution that is not a path of
// exact names below the root, or one that names other names than those
// typed or another file than the one opened.
Opened check(const std::string& path) {
  std::string typed_folded;
  const dos::DosPath parsed = dos::parse_dos_path(path);
  for (std::string_view name : parsed.names) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("\\/\0", 3)) != std::string_view::npos) {
      fail("parsed a name that is none", path);
    }
    if (!typed_folded.empty()) typed_folded += '/';
    for (char c : name) typed_folded += upper(c);
  }

  Opened opened = take(dos::open_for_reading(parsed));
  if (opened.ok && !made_inside(opened.text)) {
    fail("read from outside the root", path + " gave " + opened.show());
  }

  dos::Location at = dos::resolve(parsed, dos::Intent::open);
  if (!at.ok()) {
    if (opened.ok) fail("opened what resolve() does not find", path);
    return opened;
  }
  if (at.drive == nullptr || !at.exists) fail("found without a drive or a name", path);
  // Exact names below the root: at least one, none empty, ".", or "..".
  const std::string& found = at.path.joined();
  if (at.path.empty()) fail("found a path that is not exact names", path + " -> " + found);
  for (std::string_view name : at.path) {
    if (name.empty() || name == "." || name == "..") {
      fail("found a path that is not exact names", path + " -> " + found);
    }
  }
  // The names found are those typed, but for the case of a to z.
  std::string found_folded;
  for (char c : found) found_folded += upper(c);
  if (found_folded != typed_folded) fail("found other names than typed", path + " -> " + found);

  Opened again = take(at.drive->open(at.path, dos::Reach::inside));
  if (again.ok && !made_inside(again.text)) {
    fail("read from outside the root", found + " gave " + again.show());
  }
  // Which errno value a failure gives may differ: open_for_reading() takes
  // a name that is there, but leads nowhere, as not found.
  if (again.ok != opened.ok || again.text != opened.text) {
    fail("resolve() finds another file than open_for_reading() opens",
         path + ": " + opened.show() + ", at " + found + ": " + again.show());
  }
  return opened;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Base& b = base();
  FuzzedDataProvider in(data, size);
  tree().clear();
  build_tree(in);
  // The tree is new: no drive or directory read before may be kept.
  dos::drives().forget();
  dos::drives().mount('W',
                      dos::host::open_folder_drive(b.root, dos::Confinement::name_by_name).value);
  for (int count = in.ConsumeIntegralInRange(1, 4); count > 0; --count) {
    const std::string path = dos_path(in);
    Opened kernel = check("M:" + path);
    Opened walk = check("W:" + path);
    if (!(kernel == walk)) {
      fail("the walk differs from the kernel",
           path + ": " + kernel.show() + " against " + walk.show());
    }
  }
  return 0;
}
