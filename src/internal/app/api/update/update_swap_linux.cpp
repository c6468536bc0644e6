/*
 * Supplies the Linux steps for exchanging the executable: renaming, flushing the directory,
 * locking out other processes and telling which file this process runs from. The lock belongs to
 * an open descriptor handed to the caller in a SwapLock, and closing it lets the next process in.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/fd_linux.h"
#include "pkg/sys/os_error.h"

namespace api::platform {

// An existing `to` is replaced in one step, so its name never goes missing; both paths must be on
// one filesystem.
base::Error renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    return sys::LastOsError("rename " + from.string() + " " + to.string());
  return {};
}

const bool kOldProcessPassesName = true;

// Device and inode are compared, not names, so the answer stays right after a rename. An empty
// path or a failed stat gives false.
bool runsFrom(const std::filesystem::path& file) {
  // /proc/self/exe leads to the running file even once its name is gone.
  struct stat self {};
  struct stat other {};
  return !file.empty() && ::stat("/proc/self/exe", &self) == 0 &&
         ::stat(file.c_str(), &other) == 0 && self.st_dev == other.st_dev &&
         self.st_ino == other.st_ino;
}

base::Error openForStart(const std::filesystem::path&) { return {}; }

const bool kAccessDeniedMayPass = false;

// A rename survives a power loss only once the directory holding the name is flushed.
base::Error syncDirectory(const std::filesystem::path& directory) {
  sys::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return sys::LastOsError("open " + directory.string());
  if (::fsync(fd.get()) != 0) return sys::LastOsError("flush " + directory.string());
  return {};
}

// Never waits for the holder: the caller gets kInUse, which worthRetrying accepts, and chooses
// whether to try again.
base::Result<SwapLock> lockSwap(const std::filesystem::path& lockFile) {
  sys::UniqueFd fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return sys::LastOsError("open " + lockFile.string());
  int rc = 0;
  do {
    rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  // Held by another process: in use, as a held file is on Windows.
  if (rc != 0 && errno == EWOULDBLOCK)
    return base::Error::New("lock " + lockFile.string() + ": held by another process",
                            base::ErrorKind::kInUse);
  if (rc != 0) return sys::LastOsError("lock " + lockFile.string());
  // Without release(), `fd` would close on return and drop the lock.
  return SwapLock(fd.release());
}

}  // namespace api::platform

namespace api {

void SwapLockTraits::Free(intptr_t lock) { ::close(int(lock)); }

}  // namespace api
