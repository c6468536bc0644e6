// The log's Linux side: descriptor 2 and a file under the XDG state folder.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "pkg/base/log_platform.h"

namespace logging::platform {

// A failed open gives -1, the handle's invalid value, so ok() is false. A new file is open to its
// owner only.
AppendFile::AppendFile(const std::filesystem::path& file)
    : handle_(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600)) {}

// A failed close has no log left to be told in.
void AppendFile::HandleTraits::Free(intptr_t handle) { (void)::close(static_cast<int>(handle)); }

uint64_t AppendFile::Size() const {
  struct stat st {};
  // A failed query counts as size 0, so the log's file sink appends without rotating.
  if (::fstat(static_cast<int>(handle_.get()), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

void AppendFile::Append(std::string_view bytes) {
  // One write: with O_APPEND the line lands whole at the end.
  (void)!::write(static_cast<int>(handle_.get()), bytes.data(), bytes.size());
}

bool MoveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

void MakeFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  // True only when a directory was made, so a folder that already existed keeps its permissions.
  if (std::filesystem::create_directories(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
  }
}

// EBADF alone means the descriptor is closed; another failure still counts as open.
bool StandardErrorIsOpen() { return ::fcntl(2, F_GETFD) != -1 || errno != EBADF; }

void HoldStandardErrorPlace() {
  const int fd = ::open("/dev/null", O_WRONLY);
  if (fd < 0 || fd == 2) return;
  // Failing, descriptor 2 stays free and a file opened later may take it: nothing
  // better to do this early. The close of the spare copy cannot lose data.
  (void)::dup2(fd, 2);
  (void)::close(fd);
}

namespace {

std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with found null, so both are tested. pw_dir points into buffer
  // and is copied into the returned path before buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return {};
}

}  // namespace

std::filesystem::path DefaultLogPath() {
  std::filesystem::path state;
  // A relative value is not valid and counts as unset.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && xdg[0] == '/') {
    state = xdg;
  } else {
    const std::filesystem::path home = homeFolder();
    if (home.empty()) return {};
    state = home / ".local" / "state";
  }
  return state / "quorvel-agent" / "agent.log";
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  (void)localtime_r(&when, &local);  // failing, the time stays all zero
  return local;
}

}  // namespace logging::platform
