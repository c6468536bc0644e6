/*
 * Gives the updater its Linux side: finding the running executable, making, renaming and removing
 * files, locking the swap, and starting a new version on trial. The functions report failures as
 * base::Error, mostly built from errno right after the failing call. startProgram marks its
 * child's environment, and onTrial reads that mark in the new process. The caller follows the
 * child through the returned StartedProgram, which can be polled or ended. Descriptors are opened
 * close-on-exec, so a started program inherits neither a half-written file nor the swap lock.
 */
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/api/update_platform.h"
#include "pkg/sys/fd_linux.h"
#include "pkg/sys/os_error.h"

extern char** environ;

namespace api::platform {

// The context is built before errno is read here, so no call that may change errno belongs between
// the failure and this one.
base::Error errnoError(const std::string& context) {
  return sys::OsError(context, uint32_t(errno));
}

namespace {

// Owns the spawn actions and destroys them only if their init succeeded. Not copyable, because two
// owners would destroy the same actions twice.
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

// The first result is kept for the life of the process, an error as well as a path: a failed read
// is not tried again.
base::Result<std::filesystem::path> executablePath() {
  // Read once, at start (the leftovers' clean-up asks first): once a rollback or another
  // session has replaced the file, /proc/self/exe names ".../agent (deleted)".
  static const base::Result<std::filesystem::path> path = [] {
    std::error_code ec;
    auto read = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
      return base::Result<std::filesystem::path>(
          sys::OsError("readlink /proc/self/exe", uint32_t(ec.value())));
    return base::Result<std::filesystem::path>(read.lexically_normal());
  }();
  return path;
}

base::Result<NewFile> createFile(const std::filesystem::path& file,
                                 const std::filesystem::path& like) {
  struct stat likeStat {};
  if (::stat(like.c_str(), &likeStat) != 0) return errnoError("stat " + like.string());
  // Never an existing file, never through a link: the file is ours alone.
  NewFile::Handle fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return errnoError("create " + file.string());
  const int descriptor = int(fd.get());
  // From here on the new file is removed unless it is finished.
  NewFile created(file, std::move(fd));
  if (::fchmod(descriptor, likeStat.st_mode & 07777) != 0)
    return errnoError("chmod " + file.string());
  return created;
}

base::Error removeFile(const std::filesystem::path& file) {
  if (::unlink(file.c_str()) != 0) return errnoError("remove " + file.string());
  return {};
}

// An existing `to` is replaced in one step, so a reader finds the old file or the new one. Both
// names must be on the same file system.
base::Error renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return errnoError("rename " + from.string() + " " + to.string());
  return {};
}

const bool kOldProcessPassesName = true;

// Two names are the same file when device and inode both match; an inode number alone is unique
// only within one file system. Links are followed, so a link to the running file counts. An empty
// path gives false without a look at the disk.
bool runsFrom(const std::filesystem::path& file) {
  // /proc/self/exe leads to the running file even once its name is gone.
  struct stat self {};
  struct stat other {};
  return !file.empty() && ::stat("/proc/self/exe", &self) == 0 &&
         ::stat(file.c_str(), &other) == 0 && self.st_dev == other.st_dev &&
         self.st_ino == other.st_ino;
}

base::Error openExclusively(const std::filesystem::path&) { return {}; }

const bool kAccessDeniedMayPass = false;

// Flushing a file does not flush its name: a rename or a new entry survives a power loss only once
// the directory itself is flushed.
base::Error syncDirectory(const std::filesystem::path& directory) {
  sys::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return errnoError("open " + directory.string());
  if (::fsync(fd.get()) != 0) return errnoError("flush " + directory.string());
  return {};
}

// Does not wait: if another process holds the lock, the call fails at once. The lock file is
// created when missing and stays afterwards, since the lock lies on the open descriptor and not on
// the file's existence.
base::Result<SwapLock> lockSwap(const std::filesystem::path& lockFile) {
  sys::UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return errnoError("open " + lockFile.string());
  int rc = 0;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return errnoError("lock " + lockFile.string());
  // Ownership passes to SwapLock; were the descriptor closed here, the lock would go with it.
  return SwapLock(fd.release());
}

base::Result<std::string> fileVersion(const std::filesystem::path& file) {
  return versionFromMarkerFile(file);
}

namespace {

// A child can be waited for only once, and its pid may then be given to another process. So the
// first final status is kept in status_, and the pid is not used after that.
class Child final : public StartedProgram {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  std::optional<long> exitStatus() override {
    if (status_) return status_;
    int status = 0;
    pid_t rc = 0;
    do {
      rc = ::waitpid(pid_, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    // waitpid gives 0 while the child still runs; status_ then stays empty, which tells the caller
    // so.
    if (rc == pid_) status_ = describe(status);
    if (rc < 0) status_ = -1;  // not ours to wait for any more
    return status_;
  }
  void end() override {
    // A child already reaped must not be signalled, as its pid may belong to another process by
    // now.
    if (exitStatus()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so this blocking wait is short; it also reaps the child, which
    // would otherwise remain a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = describe(status);
  }

 private:
  // Follows the shell's convention: exit code 3 gives 3, and death by SIGKILL, signal 9, gives
  // 137.
  static long describe(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }
  pid_t pid_;
  std::optional<long> status_;
};

}  // namespace

base::Result<std::unique_ptr<StartedProgram>> startProgram(const std::filesystem::path& program) {
  SpawnActions actions;
  if (!actions.ok()) return base::Error::New("start " + program.string() + ": out of memory");
  // No standard error: the new process logs where a process started without one does,
  // to its file. Input and output lead nowhere, but stay open: closed, they would be
  // taken by the next files and sockets the process opens, and a stray write to
  // standard output would land in one of them.
  if (posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0) != 0 ||
      posix_spawn_file_actions_addclose(actions.get(), 2) != 0) {
    return base::Error::New("start " + program.string() + ": out of memory");
  }
  std::string arg0 = program.string();
  char* argv[] = {arg0.data(), nullptr};
  // This environment, plus the mark that the new process is on trial.
  std::string mark = std::string(kTrialVariable) + "=";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    // The comparison includes the "=", so a variable whose longer name merely begins the same is
    // passed on. An inherited mark is dropped, leaving exactly one in the new environment.
    if (std::string_view(*e).substr(0, mark.size()) != mark) env.push_back(*e);
  }
  // Appended before data() is taken, because growing the string may move its bytes.
  mark += "1";
  env.push_back(mark.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv, env.data());
  // posix_spawn returns its error number and need not set errno, hence rc here.
  if (rc != 0) return sys::OsError("start " + program.string(), uint32_t(rc));
  return std::unique_ptr<StartedProgram>(std::make_unique<Child>(pid));
}

// Judges the text of the path alone, without following links. "/usr/bin/agent" splits into "/",
// "usr", "bin", "agent" and passes; "/usr/../opt/agent" becomes "/opt/agent" and does not, nor
// does a relative path.
bool packageManaged(const std::filesystem::path& executable) {
  const auto normal = executable.lexically_normal();
  auto part = normal.begin();
  return normal.is_absolute() && part != normal.end() && ++part != normal.end() && *part == "usr";
}

bool onTrial() {
  const char* mark = std::getenv(kTrialVariable);
  return mark && std::string_view(mark) == "1";
}

// Ends without running destructors or exit handlers and reports success, status 0.
void exitNow() { std::_Exit(0); }

}  // namespace api::platform

namespace api {

void NewFile::HandleTraits::Free(intptr_t handle) { ::close(int(handle)); }
// Closing the descriptor is what gives up the flock.
void SwapLockTraits::Free(intptr_t lock) { ::close(int(lock)); }

base::Error NewFile::Write(std::string_view bytes) {
  if (!handle_) return base::Error::New("write: the file is closed");
  while (!bytes.empty()) {
    const ssize_t n = ::write(int(handle_.get()), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return platform::errnoError("write " + partial_.get().string());
    bytes.remove_prefix(size_t(n));
  }
  return {};
}

base::Error NewFile::Finish() {
  if (!handle_) return base::Error::New("close: the file is closed");
  const std::string name = partial_.get().string();
  // Flushed while partial_ still owns the name, so that a disk error found here still leads to the
  // file's removal.
  if (::fsync(int(handle_.get())) != 0) return platform::errnoError("flush " + name);
  if (::close(int(handle_.release())) != 0) return platform::errnoError("close " + name);
  (void)partial_.release();  // finished: it stays
  return {};
}

// libsodium's SHA-256, which the signature check links anyway: OpenSSL's libcrypto only
// for this cost the agent about 3 MiB resident.
struct Sha256::State {
  crypto_hash_sha256_state hash;
};
void Sha256::Delete::operator()(State* state) const { delete state; }

base::Result<Sha256> Sha256::New() {
  StatePtr state(new State);
  if (crypto_hash_sha256_init(&state->hash) != 0)
    return base::Error::New("sha256: cannot start a digest");
  return Sha256(std::move(state));
}

base::Error Sha256::Add(std::string_view bytes) {
  if (!state_ ||
      crypto_hash_sha256_update(&state_->hash, reinterpret_cast<const unsigned char*>(bytes.data()),
                                bytes.size()) != 0)
    return base::Error::New("sha256: digest failed");
  return {};
}

base::Result<std::array<uint8_t, 32>> Sha256::Finish() {
  // final writes this many bytes into the array, whose size is fixed by the return type.
  static_assert(crypto_hash_sha256_BYTES == 32);
  std::array<uint8_t, 32> digest{};
  if (!state_ || crypto_hash_sha256_final(&state_->hash, digest.data()) != 0) {
    return base::Error::New("sha256: digest failed");
  }
  return digest;
}

}  // namespace api
