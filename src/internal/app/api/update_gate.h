#pragma once

// A package-managed agent is updated by its package manager: a process that may not
// write the folder of its own executable could not swap it, so it does not download
// an offer at all, and says so once.

#include <atomic>
#include <filesystem>
#include <functional>

namespace api {

class SelfUpdateGate {
 public:
  using Writable = std::function<bool(const std::filesystem::path& folder)>;
  explicit SelfUpdateGate(Writable writable) : writable_(std::move(writable)) {}

  // Whether an update of `executable` may go on. The first refusal logs "update left
  // to the package manager"; later ones are silent.
  bool Allows(const std::filesystem::path& executable);

 private:
  Writable writable_;
  std::atomic<bool> told_{false};
};

// The process's own gate, over its running executable.
bool SelfUpdateAllowed();

}  // namespace api
