#pragma once

// Logging a cause once: a failure that comes back at every run must not fill the log.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// The causes said so far. Capacity 1 says a cause again only when another came between
// (or after Forget): a persisting failure is said once, a changed one at once. A larger
// capacity says each of that many causes once however they alternate; when it is full
// the causes are all forgotten, so that a process failing in ever new ways still says
// each. Not locked: an owner shared between threads keeps it under its own mutex.
class SaidCauses {
 public:
  explicit SaidCauses(size_t capacity = 1) : capacity_(capacity == 0 ? 1 : capacity) {}

  // Whether `cause` is to be said now, that is whether it is not among the causes said;
  // from now on it is.
  bool First(std::string_view cause);
  // Forgets every cause: after a success, the next failure is said whatever it is.
  void Forget() { said_.clear(); }

 private:
  size_t capacity_;
  std::vector<std::string> said_;
};

}  // namespace base
