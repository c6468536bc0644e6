#pragma once

// A package-managed agent is updated by its package manager: a process that may not
// write the folder of its own executable could not swap it, so it does not download
// an offer at all, and says so once. A file where the package manager keeps its files
// (under /usr on Linux) is left to it even where this process could write: root's, say.
// And only a folder that is the user's own updates itself: a machine-wide folder that
// users may write would let any of them plant the file that everyone's next start runs.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace api {

class SelfUpdateGate {
 public:
  using Writable = std::function<bool(const std::filesystem::path& folder)>;
  using PackageManaged = std::function<bool(const std::filesystem::path& executable)>;
  // Why the executable or its folder is not the user's own, or nothing.
  using NotOwn = std::function<std::optional<std::string>(const std::filesystem::path& exe)>;
  explicit SelfUpdateGate(Writable writable, PackageManaged packageManaged = nullptr,
                          NotOwn notOwn = nullptr)
      : writable_(std::move(writable)),
        packageManaged_(packageManaged ? std::move(packageManaged)
                                       : PackageManaged([](const auto&) { return false; })),
        notOwn_(notOwn ? std::move(notOwn) : NotOwn([](const auto&) { return std::nullopt; })) {}

  // Whether an update of `executable` may go on. The first refusal logs "update left
  // to the package manager", or "update left alone: <why>" for a folder or file that is
  // not the user's own; later ones are silent.
  bool Allows(const std::filesystem::path& executable);

 private:
  Writable writable_;
  PackageManaged packageManaged_;
  NotOwn notOwn_;
  std::atomic<bool> told_{false};
};

// Whether the executable is its package manager's or installer's to update (under /usr,
// under Program Files): the agent then writes nothing beside it, not even its swap lock.
bool LeftToInstaller(const std::filesystem::path& executable);

// Why `executable` or its folder is not this user's own to update, or nothing when both
// are: each belongs to the user, and no one else may write it. Linux: owned by the
// effective user, no write for group or others. Windows: owned by the user's SID, and
// the access list grants write to no one but the user, SYSTEM and Administrators.
std::optional<std::string> NotUsersOwn(const std::filesystem::path& executable);
#ifdef _WIN32
// The Windows decision over one object's security descriptor, for `user` (a SID).
std::optional<std::string> NotUsersOwnDescriptor(const std::string& what, const void* descriptor,
                                                 const void* user);
#else
// The Linux decision over one object's owner and mode, for the effective user `user`.
std::optional<std::string> NotUsersOwnMode(const std::string& what, uint32_t owner, uint32_t mode,
                                           uint32_t user);
#endif

// The process's own gate, over its running executable.
bool SelfUpdateAllowed();

}  // namespace api
