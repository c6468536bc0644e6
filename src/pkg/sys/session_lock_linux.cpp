#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "pkg/sys/os_error.h"
#include "pkg/sys/session_lock.h"

namespace sys {
namespace {

// The lock's descriptor, open until the process ends: the kernel lets go of the
// lock then. Holding it exclusively means running; shared means handing over.
int heldFd = -1;

constexpr auto kPollStep = std::chrono::milliseconds(50);

bool tryLock(int fd, int operation) { return ::flock(fd, operation | LOCK_NB) == 0; }

}  // namespace

std::string SessionLockPath(const SessionLockName& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/" + name.fileStem + ".lock";
  return "/tmp/" + name.fileStem + "-" + std::to_string(::getuid()) + ".lock";
}

base::Result<SessionLock> TakeSessionLock(const SessionLockName& name,
                                          std::chrono::milliseconds handoverWait) {
  const std::string path = SessionLockPath(name);
  // No symlinks, and only a file of our own: in /tmp another user could plant either.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return OsError("open " + path, uint32_t(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return base::Error::New("open " + path + ": not a file of this user");
  }
  const auto now = std::chrono::steady_clock::now();
  const auto deadline = handoverWait >= kWaitForever ? std::chrono::steady_clock::time_point::max()
                                                     : now + handoverWait;
  for (;;) {
    if (tryLock(fd, LOCK_EX)) {
      heldFd = fd;
      return SessionLock::Taken;
    }
    // A shared lock is to be had only while the holder hands over.
    const bool handingOver = tryLock(fd, LOCK_SH);
    if (handingOver) ::flock(fd, LOCK_UN);
    if (!handingOver || std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return SessionLock::HeldByAnother;
    }
    std::this_thread::sleep_for(kPollStep);
  }
}

void HandOverSessionLock() {
  if (heldFd >= 0) (void)tryLock(heldFd, LOCK_SH);
}

void ResumeSessionLock() {
  if (heldFd < 0) return;
  // A start that looks whether the lock is handed over holds it shared for a moment.
  for (int i = 0; i < 100 && !tryLock(heldFd, LOCK_EX); ++i) std::this_thread::sleep_for(kPollStep);
}

}  // namespace sys
