// DOS paths on a POSIX host: drives are directories named by DOSDRIVE_X,
// names are matched without regard to case by reading the directories.
#include <dirent.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <unordered_map>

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

}  // namespace

HostPath resolve(std::string_view dos_path, Intent intent) {
  DosPath parsed = parse_dos_path(dos_path);
  std::string path;
  if (parsed.drive != 0) {
    char variable[] = "DOSDRIVE_?";
    variable[9] = parsed.drive;
    const char* root = parsed.drive == '?' ? nullptr : std::getenv(variable);
    if (root == nullptr || *root == '\0') return failure(ENOENT);
    path = root;
    if (path.back() != '/') path += '/';
  } else {
    path = "./";
  }
  if (parsed.names.empty()) return failure(ENOENT);

  // Most paths name their directories as the host has them. Then the file
  // is found as typed or as its upper-case variant, or only the directory
  // needs looking into, with no walk from the root name by name; it is the
  // file the walk would find, as the exact name wins at every step.
  std::string dir = path;
  for (std::size_t i = 0; i + 1 < parsed.names.size(); ++i) {
    dir.append(parsed.names[i]).append("/");
  }
  const std::string_view last = parsed.names.back();
  std::string file = dir + std::string(last);
  if (exists(file)) return HostPath{std::move(file), 0, true};
  const std::string upper = folded(last);
  if (upper != last && exists(dir + upper)) return HostPath{dir + upper, 0, true};
  // A directory whose index is at hand was there when it was read; its
  // index is taken as the directory as it stands, as below.
  DirectoryIndex* known = cache().find(dir);
  if (parsed.names.size() == 1 || (known != nullptr && known->read) || exists(dir)) {
    std::string variant = find_variant(dir, upper);
    if (!variant.empty()) return HostPath{dir + variant, 0, true};
    if (intent == Intent::open) return failure(ENOENT);
    return HostPath{std::move(file), 0, false};
  }

  for (std::size_t i = 0; i < parsed.names.size(); ++i) {
    std::string_view name = parsed.names[i];
    bool is_last = i + 1 == parsed.names.size();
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

void note_created(const std::string& host_path) {
  std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return;
  std::string dir = host_path.substr(0, slash + 1);
  if (DirectoryIndex* index = cache().find(dir)) index->add(host_path.substr(slash + 1));
}

}  // namespace dos
