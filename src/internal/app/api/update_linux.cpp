#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

#include "internal/app/api/update_platform.h"
#include "pkg/sys/fd_linux.h"
#include "pkg/sys/os_error.h"

extern char** environ;

namespace api::platform {

// The version the self-update finds in a downloaded build (see versionFromMarker). Kept
// in the read-only data of every executable that can update itself.
[[gnu::used]] extern const char kVersionMarker[] = AGENT_VERSION_MARKER;

namespace {

base::Error errnoError(const std::string& context) {
  return sys::OsError(context, uint32_t(errno));
}

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

}  // namespace

base::Result<std::filesystem::path> executablePath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return sys::OsError("readlink /proc/self/exe", uint32_t(ec.value()));
  return path.lexically_normal();
}

base::Error writeFile(const std::filesystem::path& file, std::string_view bytes,
                      const std::filesystem::path& like) {
  struct stat likeStat {};
  if (::stat(like.c_str(), &likeStat) != 0) return errnoError("stat " + like.string());
  // Never an existing file, never through a link: the file is ours alone.
  sys::UniqueFd fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errnoError("create " + file.string());
  base::Error err;
  if (::fchmod(fd.get(), likeStat.st_mode & 07777) != 0) err = errnoError("chmod " + file.string());
  while (!err && !bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) err = errnoError("write " + file.string());
    if (n > 0) bytes.remove_prefix(size_t(n));
  }
  if (!err && ::fsync(fd.get()) != 0) err = errnoError("flush " + file.string());
  if (::close(fd.release()) != 0 && !err) err = errnoError("close " + file.string());
  // A full disk must not keep a partial copy.
  if (err) ::unlink(file.c_str());
  return err;
}

base::Error removeFile(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return errnoError("remove " + file.string());
  return {};
}

FileError renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const bool transient = errno == EBUSY || errno == ETXTBSY;
    return {errnoError("rename " + from.string() + " " + to.string()), transient};
  }
  return {};
}

base::Error syncDirectory(const std::filesystem::path& directory) {
  sys::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errnoError("open " + directory.string());
  if (::fsync(fd.get()) != 0) return errnoError("flush " + directory.string());
  return {};
}

base::Result<std::shared_ptr<void>> lockSwap(const std::filesystem::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError("open " + lockFile.string());
  auto held = std::shared_ptr<void>(nullptr, [fd](void*) { ::close(fd); });
  int rc = 0;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errnoError("lock " + lockFile.string());
  return held;
}

base::Result<std::string> fileVersion(const std::filesystem::path&, std::string_view bytes) {
  return versionFromMarker(bytes);
}

// A leading dot already hides the file.
base::Error hideFile(const std::filesystem::path&) { return {}; }

base::Error startProgram(const std::filesystem::path& program) {
  SpawnActions actions;
  if (!actions.ok()) return base::Error::New("start " + program.string() + ": out of memory");
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
  std::string arg0 = program.string();
  char* argv[] = {arg0.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv, environ);
  if (rc != 0) return sys::OsError("start " + program.string(), uint32_t(rc));
  return {};
}

base::Result<std::array<uint8_t, 32>> sha256(std::string_view bytes) {
  std::array<uint8_t, 32> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    return base::Error::New("sha256: digest failed");
  }
  return digest;
}

void exitNow() { std::_Exit(0); }

}  // namespace api::platform
