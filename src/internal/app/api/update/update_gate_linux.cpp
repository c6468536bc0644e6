/*
 * Finds the first reason why the executable or its folder is not the user's alone, as text for the
 * log, or nothing when both pass; NotUsersOwn reads owner and mode, NotUsersOwnMode judges them.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/app/api/update/detail/update_gate.h"

namespace api {

std::optional<std::string> NotUsersOwnMode(const std::string& what, uint32_t owner, uint32_t mode,
                                           uint32_t user) {
  if (owner != user)
    return what + " belongs to user " + std::to_string(owner) + ", not " + std::to_string(user);
  // One such bit is enough: mode 0775 is refused here, while 0755 passes both tests.
  if (mode & S_IWGRP) return what + " is writable by its group";
  if (mode & S_IWOTH) return what + " is writable by others";
  return std::nullopt;
}

std::optional<std::string> NotUsersOwn(const std::filesystem::path& executable) {
  for (const auto& [what, path] : {std::pair{"the folder ", executable.parent_path()},
                                   std::pair{"the executable ", executable}}) {
    struct stat st {};
    // A path that cannot be examined counts as an objection, so the gate refuses the update.
    if (::stat(path.c_str(), &st) != 0) return what + path.string() + ": " + std::strerror(errno);
    if (auto why = NotUsersOwnMode(what + path.string(), st.st_uid, st.st_mode, ::geteuid()))
      return why;
  }
  return std::nullopt;
}

}  // namespace api
