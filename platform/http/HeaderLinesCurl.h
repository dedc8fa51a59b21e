// The header lines of a libcurl request (CURLOPT_HTTPHEADER): their texts in
// one buffer and the list's nodes in another, so that a request's lines cost
// two allocations however many there are (curl_slist_append makes two for
// each line, and walks the list to its end). libcurl only reads the list,
// which must stay while the handle may send.
#pragma once

#include <curl/curl.h>

#include <cstring>
#include <string>
#include <vector>

namespace velmo {
namespace curlbackend {

class HeaderLines {
 public:
  // Room for `bytes` of lines, each with its terminator, in one allocation.
  void Reserve(size_t bytes) { text_.reserve(bytes); }

  // Adds a copy of `line`, as far as its first NUL (as curl_slist_append
  // does). A list from List() before it no longer holds every line.
  void Add(const char* line) {
    text_.append(line).push_back('\0');
    ++count_;
  }

  // The lines in order as libcurl's list, or null for none; valid until
  // the next Add.
  curl_slist* List() {
    nodes_.resize(count_);
    char* line = text_.data();
    for (size_t i = 0; i < count_; ++i) {
      nodes_[i].data = line;
      nodes_[i].next = i + 1 < count_ ? &nodes_[i + 1] : nullptr;
      line += std::strlen(line) + 1;
    }
    return count_ == 0 ? nullptr : nodes_.data();
  }

 private:
  std::string text_;  // the lines, each ended by a NUL
  std::vector<curl_slist> nodes_;
  size_t count_ = 0;
};

}  // namespace curlbackend
}  // namespace velmo
