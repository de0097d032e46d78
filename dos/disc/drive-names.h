// The names of a path on a drive, below its root, as the resolver finds
// them and every drive takes them: exact names (DOS bytes on a disc, the
// host's own on a folder), none empty and none holding a slash, which no
// name on a drive holds. The root has no names.
//
// The names are kept as one text with a slash between each two: a path
// costs what one string costs, a name is had without copying, a key of a
// directory's listings is the text itself, and a host folder's path is its
// root and this text, built once where the host call needs it. No caller
// joins names or splits the text: names go in one by one and come out one
// by one.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

namespace dos {

class DriveNames {
 public:
  DriveNames() = default;  // the root

  // One name more, below the names there are: not empty, no slash in it.
  void push_back(std::string_view name) {
    if (!text_.empty()) text_ += '/';
    text_ += name;
  }
  // Back to the root, the text's room kept for the names that follow.
  void clear() { text_.clear(); }
  // These names and `name` below them.
  DriveNames operator/(std::string_view name) const {
    DriveNames below = *this;
    below.push_back(name);
    return below;
  }

  bool empty() const { return text_.empty(); }
  // The last name, "" for the root.
  std::string_view back() const { return std::string_view(text_).substr(last_start()); }
  // The names but the last: the directory that holds the last name.
  DriveNames parent() const {
    DriveNames above;
    const std::size_t start = last_start();
    above.text_.assign(text_, 0, start == 0 ? 0 : start - 1);
    return above;
  }
  // Whether these names lie in `folder` or are it.
  bool within(const DriveNames& folder) const {
    if (folder.empty()) return true;
    return text_.starts_with(folder.text_) &&
           (text_.size() == folder.text_.size() || text_[folder.text_.size()] == '/');
  }
  // The names after those of `folder`, which they lie within, as
  // joined() gives them.
  std::string_view joined_below(const DriveNames& folder) const {
    if (folder.empty()) return text_;
    if (text_.size() == folder.text_.size()) return {};
    return std::string_view(text_).substr(folder.text_.size() + 1);
  }

  // The names with a slash between each two, "" for the root: a key for
  // what is kept of a path, or the tail of a host path where a slash
  // separates names.
  const std::string& joined() const { return text_; }

  bool operator==(const DriveNames&) const = default;
  // In the byte order of the joined names, for a map kept by path.
  auto operator<=>(const DriveNames&) const = default;

  // The names one by one, from the root down.
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string_view*;
    using reference = std::string_view;

    iterator() = default;
    iterator(const std::string& text, std::size_t start) : text_(&text), start_(start) { stop(); }
    std::string_view operator*() const {
      return std::string_view(*text_).substr(start_, stop_ - start_);
    }
    iterator& operator++() {
      start_ = stop_ == text_->size() ? std::string::npos : stop_ + 1;
      stop();
      return *this;
    }
    iterator operator++(int) {
      iterator was = *this;
      ++*this;
      return was;
    }
    bool operator==(const iterator& other) const { return start_ == other.start_; }
    // Whether no name follows this one.
    bool last() const { return stop_ == text_->size(); }

   private:
    void stop() {
      if (start_ == std::string::npos) return;
      stop_ = std::min(text_->find('/', start_), text_->size());
    }
    const std::string* text_ = nullptr;
    std::size_t start_ = std::string::npos;  // npos past the last name
    std::size_t stop_ = 0;
  };
  iterator begin() const { return text_.empty() ? end() : iterator(text_, 0); }
  iterator end() const { return {}; }

 private:
  std::size_t last_start() const {
    const std::size_t slash = text_.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
  }

  std::string text_;
};

}  // namespace dos
