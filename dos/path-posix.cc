// DOS paths on a POSIX host: drives are directories named by DOSDRIVE_X,
// names are matched without regard to case by reading the directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <unordered_map>

#include "dos/host-io.h"
#include "dos/path.h"

namespace dos {

namespace {

std::string folded(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = fold_case(c);
  return key;
}

// The names of one directory that hold a lower-case letter, by their folded
// form, each standing for the first of its case variants in byte order.
// Upper-case names are found by trying them, so a list directory of
// HCnnn.BBS files costs nothing here however many areas it holds.
struct DirectoryIndex {
  std::string host_dir;
  std::unordered_map<std::string, std::string> names;
  unsigned long last_use = 0;  // 0: never used, or forgotten
  bool read = false;           // the directory was there to be read

  void add(std::string_view name) {
    std::string key = folded(name);
    if (key == name) return;
    auto [it, added] = names.try_emplace(std::move(key), name);
    if (!added && name < it->second) it->second = name;
  }
};

// Directories read lately. A run looks into the same few directories again
// and again (the list directory once per area), and into each directory of
// a disc once; a short list that gives up the directory used longest ago
// serves both, and keeps the list directory however many disc directories
// pass through it.
class DirectoryCache {
 public:
  DirectoryIndex* find(const std::string& host_dir) {
    for (auto& slot : slots_) {
      if (slot.host_dir == host_dir && !slot.host_dir.empty()) {
        slot.last_use = ++clock_;
        return &slot;
      }
    }
    return nullptr;
  }

  const DirectoryIndex& load(const std::string& host_dir) {
    if (DirectoryIndex* hit = find(host_dir)) return *hit;
    DirectoryIndex* slot = &slots_[0];
    for (auto& candidate : slots_) {
      if (candidate.last_use < slot->last_use) slot = &candidate;
    }
    slot->host_dir = host_dir;
    slot->last_use = ++clock_;
    slot->names.clear();
    slot->read = false;
    if (DIR* dir = ::opendir(host_dir.c_str())) {
      slot->read = true;
      while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        slot->add(name);
      }
      ::closedir(dir);
    }
    return *slot;
  }

  void forget(const std::string& host_dir) {
    if (DirectoryIndex* hit = find(host_dir)) {
      hit->host_dir.clear();
      hit->last_use = 0;
    }
  }

 private:
  std::array<DirectoryIndex, 8> slots_;
  unsigned long clock_ = 0;
};

DirectoryCache& cache() {
  static DirectoryCache instance;
  return instance;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The first variant in `host_dir`, other than `upper` itself, of the name
// whose upper-case form is `upper`; "" when there is none.
std::string find_variant(const std::string& host_dir, const std::string& upper) {
  for (int pass = 0; pass < 2; ++pass) {
    const DirectoryIndex& index = cache().load(host_dir);
    auto it = index.names.find(upper);
    if (it == index.names.end()) return {};
    if (exists(host_dir + it->second)) return it->second;
    // Gone since the directory was read: read it again, once.
    cache().forget(host_dir);
  }
  return {};
}

// The host name in `host_dir` that `name` stands for, or "" when there is
// none in any case.
std::string find_name(const std::string& host_dir, std::string_view name) {
  if (exists(host_dir + std::string(name))) return std::string(name);
  // Of the case variants of a name, the upper-case one comes first in byte
  // order. Where it exists, as on most discs, no directory is read; where
  // it does not, the directory's index holds every other variant.
  std::string upper = folded(name);
  if (upper != name && exists(host_dir + upper)) return upper;
  return find_variant(host_dir, upper);
}

HostPath failure(int error) {
  return HostPath{{}, error};
}

// A DOS path laid over its drive as typed.
struct Typed {
  DosPath parsed;
  std::string root;   // the drive's host directory, with its final slash
  std::string dir;    // the root and the directories as typed, with a slash
  std::string file;   // the directory and the last name as typed
  std::string upper;  // the directory and the last name in upper case
};

// False with an errno value in `error` where the path has no drive to lie
// on or no name.
bool lay_out(std::string_view dos_path, Typed& typed, int& error) {
  typed.parsed = parse_dos_path(dos_path);
  if (typed.parsed.drive != 0) {
    char variable[] = "DOSDRIVE_?";
    variable[9] = typed.parsed.drive;
    const char* root = typed.parsed.drive == '?' ? nullptr : std::getenv(variable);
    if (root == nullptr || *root == '\0') {
      error = ENOENT;
      return false;
    }
    typed.root = root;
    if (typed.root.back() != '/') typed.root += '/';
  } else {
    typed.root = "./";
  }
  if (typed.parsed.names.empty()) {
    error = ENOENT;
    return false;
  }
  typed.dir = typed.root;
  for (std::size_t i = 0; i + 1 < typed.parsed.names.size(); ++i) {
    typed.dir.append(typed.parsed.names[i]).append("/");
  }
  const std::string_view last = typed.parsed.names.back();
  typed.file = typed.dir + std::string(last);
  typed.upper = typed.dir + folded(last);
  return true;
}

// The rest of resolve() where the last name exists neither as typed nor
// in upper case in the directory as typed.
HostPath resolve_rest(const Typed& typed, Intent intent) {
  const std::string& dir = typed.dir;
  // A directory whose index is at hand was there when it was read; its
  // index is taken as the directory as it stands, as below.
  DirectoryIndex* known = cache().find(dir);
  if (typed.parsed.names.size() == 1 || (known != nullptr && known->read) || exists(dir)) {
    std::string variant = find_variant(dir, typed.upper.substr(dir.size()));
    if (!variant.empty()) return HostPath{dir + variant, 0, true};
    if (intent == Intent::open) return failure(ENOENT);
    return HostPath{typed.file, 0, false};
  }

  std::string path = typed.root;
  for (std::size_t i = 0; i < typed.parsed.names.size(); ++i) {
    std::string_view name = typed.parsed.names[i];
    bool is_last = i + 1 == typed.parsed.names.size();
    std::string found = find_name(path, name);
    bool missing = found.empty();
    if (missing) {
      if (!is_last || intent == Intent::open) return failure(ENOENT);
      found = std::string(name);
    }
    path += found;
    if (is_last) return HostPath{std::move(path), 0, !missing};
    path += '/';
  }
  return failure(ENOENT);
}

int open_resolved(const HostPath& path) {
  if (!path.ok()) {
    errno = path.error;
    return -1;
  }
  return host::open_for_reading(path.path);
}

}  // namespace

HostPath resolve(std::string_view dos_path, Intent intent) {
  Typed typed;
  int error = 0;
  if (!lay_out(dos_path, typed, error)) return failure(error);
  // Most paths name their directories as the host has them. Then the file
  // is found as typed or as its upper-case variant, or only the directory
  // needs looking into, with no walk from the root name by name; it is the
  // file the walk would find, as the exact name wins at every step.
  if (exists(typed.file)) return HostPath{typed.file, 0, true};
  if (typed.upper != typed.file && exists(typed.upper)) return HostPath{typed.upper, 0, true};
  return resolve_rest(typed, intent);
}

int open_file(std::string_view dos_path) {
  Typed typed;
  int error = 0;
  if (!lay_out(dos_path, typed, error)) {
    errno = error;
    return -1;
  }
  // The names that resolve() tries first are opened at once instead of
  // being looked up first; a symbolic link is not opened this way, as a
  // name that does not exist is not told from a link to nothing.
  for (const std::string* name : {&typed.file, &typed.upper}) {
    if (name == &typed.upper && typed.upper == typed.file) break;
    int fd = ::open(name->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return host::refuse_directory(fd);
    if (errno == ELOOP && exists(*name)) return host::open_for_reading(*name);
    // Whether the name is there is not known: the long way.
    if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP) {
      return open_resolved(resolve(dos_path, Intent::open));
    }
  }
  return open_resolved(resolve_rest(typed, Intent::open));
}

void note_created(const std::string& host_path) {
  std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return;
  std::string dir = host_path.substr(0, slash + 1);
  if (DirectoryIndex* index = cache().find(dir)) index->add(host_path.substr(slash + 1));
}

}  // namespace dos
