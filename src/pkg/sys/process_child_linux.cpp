#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "pkg/sys/environment.h"
#include "pkg/sys/process.h"

// The child's side: its channel to the supervisor, and the environment.

namespace sys {
namespace {

int parentChannel = -1;

}  // namespace

bool OpenParentChannel(const char* variable) {
  const auto value = TakeEnvironmentVariable(variable);
  if (!value) return false;
  char* end = nullptr;
  const long fd = std::strtol(value->c_str(), &end, 10);
  struct stat st {};
  // Only a pipe: a forged number must not make the process write into some file.
  if (end && *end == 0 && fd > 2 && ::fstat(int(fd), &st) == 0 && S_ISFIFO(st.st_mode)) {
    parentChannel = int(fd);
    ::fcntl(parentChannel, F_SETFD, FD_CLOEXEC);
    // A supervisor gone must not end this process at its next message.
    ::signal(SIGPIPE, SIG_IGN);
  }
  return true;
}

void TellParent(char message) {
  if (parentChannel >= 0) (void)!::write(parentChannel, &message, 1);
}

void UntieFromParent() { ::prctl(PR_SET_PDEATHSIG, 0); }

}  // namespace sys
