#pragma once

// A package-managed agent is updated by its package manager: a process that may not
// write the folder of its own executable could not swap it, so it does not download
// an offer at all, and says so once. A file where the package manager keeps its files
// (under /usr on Linux) is left to it even where this process could write: root's, say.

#include <atomic>
#include <filesystem>
#include <functional>

namespace api {

class SelfUpdateGate {
 public:
  using Writable = std::function<bool(const std::filesystem::path& folder)>;
  using PackageManaged = std::function<bool(const std::filesystem::path& executable)>;
  explicit SelfUpdateGate(Writable writable, PackageManaged packageManaged = nullptr)
      : writable_(std::move(writable)),
        packageManaged_(packageManaged ? std::move(packageManaged)
                                       : PackageManaged([](const auto&) { return false; })) {}

  // Whether an update of `executable` may go on. The first refusal logs "update left
  // to the package manager"; later ones are silent.
  bool Allows(const std::filesystem::path& executable);

 private:
  Writable writable_;
  PackageManaged packageManaged_;
  std::atomic<bool> told_{false};
};

// Whether the executable is its package manager's or installer's to update (under /usr,
// under Program Files): the agent then writes nothing beside it, not even its swap lock.
bool LeftToInstaller(const std::filesystem::path& executable);

// The process's own gate, over its running executable.
bool SelfUpdateAllowed();

}  // namespace api
