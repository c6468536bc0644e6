#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "pkg/sys/fd_linux.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/session_lock.h"

namespace sys {

// The lock's descriptor, exclusively locked while held, and the handover mark's,
// exclusively locked while the lock is handed over. Both stay open until the process
// ends (or the owner goes): the kernel lets go of their locks then.
struct SessionLock::State {
  mutable std::mutex mu;
  UniqueFd lock;
  UniqueFd handover;
};

namespace {

constexpr auto kPollStep = std::chrono::milliseconds(50);

bool tryLock(int fd, int operation) { return ::flock(fd, operation | LOCK_NB) == 0; }

std::string runtimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime ? runtime : "";
}

std::string ownFolder(const SessionLockName& name) {
  return "/tmp/" + name.fileStem + "-" + std::to_string(::getuid());
}

// The folder of the lock, opened. Without a runtime folder it is made for this user
// alone; either way it must be this user's and writable by no one else, since whoever
// can write there can take the lock's name.
base::Result<UniqueFd> openFolder(const SessionLockName& name) {
  std::string folder = runtimeDir();
  if (folder.empty()) {
    folder = ownFolder(name);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return LastOsError("make " + folder);
    }
  }
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.is_valid()) return LastOsError("open " + folder);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return LastOsError("stat " + folder);
  if (st.st_uid != ::getuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return base::Error::New(folder + ": not a folder of this user alone",
                            base::ErrorKind::kAccessDenied);
  }
  return fd;
}

// A file of this user in the folder: no link, nothing another user made.
base::Result<UniqueFd> openFile(int folder, const std::string& name) {
  UniqueFd fd(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.is_valid()) return LastOsError("open " + name);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode)) {
    return base::Error::New("open " + name + ": not a file of this user",
                            base::ErrorKind::kAccessDenied);
  }
  return fd;
}

}  // namespace

std::string SessionLockPath(const SessionLockName& name) {
  const std::string runtime = runtimeDir();
  return (runtime.empty() ? ownFolder(name) : runtime) + "/" + name.fileStem + ".lock";
}

SessionLock::SessionLock() : state_(std::make_unique<State>()) {}
SessionLock::~SessionLock() = default;
SessionLock::SessionLock(SessionLock&& other) noexcept = default;
SessionLock& SessionLock::operator=(SessionLock&& other) noexcept = default;

base::Result<bool> SessionLock::Take(const SessionLockName& name,
                                     std::chrono::milliseconds handoverWait) {
  if (!state_) state_ = std::make_unique<State>();
  auto folder = openFolder(name);
  if (!folder.ok()) return folder.err;
  auto lock = openFile(folder.value.get(), name.fileStem + ".lock");
  if (!lock.ok()) return lock.err;
  auto handover = openFile(folder.value.get(), name.fileStem + ".handover");
  if (!handover.ok()) return handover.err;

  const auto now = std::chrono::steady_clock::now();
  const auto deadline = handoverWait >= kWaitForever ? std::chrono::steady_clock::time_point::max()
                                                     : now + handoverWait;
  for (;;) {
    if (tryLock(lock.value.get(), LOCK_EX)) {
      std::lock_guard<std::mutex> guard(state_->mu);
      state_->lock = std::move(lock.value);
      state_->handover = std::move(handover.value);
      return true;
    }
    // The mark can be had shared unless its holder hands over.
    const bool handingOver = !tryLock(handover.value.get(), LOCK_SH);
    if (!handingOver) ::flock(handover.value.get(), LOCK_UN);
    if (!handingOver || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollStep);
  }
}

bool SessionLock::Held() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> guard(state_->mu);
  return state_->lock.is_valid();
}

void SessionLock::Release() {
  if (!state_) return;
  std::lock_guard<std::mutex> guard(state_->mu);
  state_->lock.reset();
  state_->handover.reset();
}

void SessionLock::HandOver() {
  if (!state_) return;
  std::lock_guard<std::mutex> guard(state_->mu);
  if (!state_->lock.is_valid()) return;
  // A start that looks whether the lock is handed over holds the mark shared for a moment.
  for (int i = 0; i < 100 && !tryLock(state_->handover.get(), LOCK_EX); ++i) {
    std::this_thread::sleep_for(kPollStep);
  }
}

void SessionLock::Resume() {
  if (!state_) return;
  std::lock_guard<std::mutex> guard(state_->mu);
  if (state_->handover.is_valid()) ::flock(state_->handover.get(), LOCK_UN);
}

}  // namespace sys
