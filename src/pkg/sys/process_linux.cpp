#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "pkg/base/log.h"
#include "pkg/sys/fd_linux.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/process.h"

extern char** environ;

namespace sys {
namespace {

// Written by the signal handlers, read by Wait: SIGCHLD and the stop signals wake it.
int wakeWrite = -1;
int wakeRead = -1;
volatile sig_atomic_t stopFlag = 0;

void wake(int) {
  const int saved = errno;
  if (wakeWrite >= 0) (void)!::write(wakeWrite, "x", 1);
  errno = saved;
}

void onStop(int signal) {
  stopFlag = 1;
  wake(signal);
}

void ensureWakePipe() {
  if (wakeRead >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wakeRead = fds[0];
  wakeWrite = fds[1];
  struct sigaction sa {};
  sa.sa_handler = wake;
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigaction(SIGCHLD, &sa, nullptr);
}

void drain(int fd) {
  char buffer[64];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
}

ProcessEnd endOf(int status) {
  ProcessEnd end;
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  if (WIFEXITED(status)) end.status = uint32_t(WEXITSTATUS(status));
  return end;
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  UniqueFd channel;
  std::optional<ProcessEnd> ended;
};

std::string DescribeEnd(const ProcessEnd& end) {
  if (end.signal) return "killed by signal " + std::to_string(end.signal);
  return "exit status " + std::to_string(end.status);
}

ChildProcess::ChildProcess() = default;
ChildProcess::~ChildProcess() = default;
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
bool ChildProcess::Valid() const { return state_ && state_->pid > 0; }

base::Result<ChildProcess> ChildProcess::Spawn(const SpawnOptions& options) {
  ensureWakePipe();
  int channel[2] = {-1, -1};
  if (!options.channelVariable.empty() && ::pipe2(channel, O_CLOEXEC | O_NONBLOCK) != 0)
    return LastOsError("pipe");
  UniqueFd readEnd(channel[0]);
  UniqueFd writeEnd(channel[1]);
  // The child's end blocks: a message is one byte, never more than the pipe holds.
  if (writeEnd.is_valid()) ::fcntl(writeEnd.get(), F_SETFL, 0);
  UniqueFd devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
  // Everything the child needs is made before the fork: after it, only system calls.
  auto dropped = [&](std::string_view entry) {
    const auto name = entry.substr(0, entry.find('='));
    for (const auto& n : options.unset)
      if (name == n) return true;
    for (const auto& [n, v] : options.set)
      if (name == n) return true;
    return name == options.channelVariable;
  };
  std::vector<std::string> added;
  for (const auto& [n, v] : options.set) added.push_back(n + "=" + v);
  if (writeEnd.is_valid())
    added.push_back(options.channelVariable + "=" + std::to_string(writeEnd.get()));
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (!dropped(*e)) env.push_back(*e);
  for (auto& a : added) env.push_back(a.data());
  env.push_back(nullptr);
  std::string path = options.program.string();
  char* argv[] = {path.data(), nullptr};
  const pid_t parent = ::getpid();
  // A process started without standard error may have given descriptor 2 to a file since:
  // the child gets none either, and logs where this process does.
  const bool error = logging::WritesToStandardError();

  const pid_t pid = ::fork();
  if (pid < 0) return LastOsError("fork");
  if (pid == 0) {
    if (options.tied && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent))
      ::_exit(127);
    if (devNull.is_valid()) {
      ::dup2(devNull.get(), 0);
      ::dup2(devNull.get(), 1);
    }
    if (!error) ::close(2);
    if (writeEnd.is_valid()) ::fcntl(writeEnd.get(), F_SETFD, 0);
    ::execve(path.c_str(), argv, env.data());
    ::_exit(127);
  }
  ChildProcess child;
  child.state_ = std::make_unique<State>();
  child.state_->pid = pid;
  child.state_->channel = std::move(readEnd);
  return child;
}

std::optional<ProcessEnd> ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (!Valid()) return ProcessEnd{};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (state_->ended) return state_->ended;
    int status = 0;
    const pid_t rc = ::waitpid(state_->pid, &status, WNOHANG);
    if (rc == state_->pid) return state_->ended = endOf(status);
    if (rc < 0 && errno != EINTR) return state_->ended = ProcessEnd{};
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0) || stopFlag) return std::nullopt;
    struct pollfd fd {
      wakeRead, POLLIN, 0
    };
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    if (::poll(&fd, 1, int(ms)) > 0) drain(wakeRead);
  }
}

ProcessEnd ChildProcess::Kill() {
  if (!Valid()) return {};
  if (!state_->ended) ::kill(state_->pid, SIGKILL);
  for (;;) {
    if (auto end = Wait(std::chrono::milliseconds(1000))) return *end;
  }
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (!Valid() || state_->ended) return;
  ::kill(state_->pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!state_->ended && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(state_->pid, &status, WNOHANG) == state_->pid) state_->ended = endOf(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!state_->ended) (void)Kill();
}

base::Result<ProcessUsage> ChildProcess::Usage(bool cpu) {
  if (!Valid()) return base::Error::New("no process");
  const std::string dir = "/proc/" + std::to_string(state_->pid);
  ProcessUsage usage;
  std::ifstream status(dir + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) usage.residentBytes = std::stoull(line.substr(6)) * 1024;
  }
  if (!cpu) return usage;
  std::ifstream statFile(dir + "/stat");
  std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return base::Error::New("read " + dir + "/stat");
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  usage.cpu = std::chrono::milliseconds((utime + stime) * 1000 / (ticks > 0 ? ticks : 100));
  return usage;
}

std::string ChildProcess::Messages() {
  std::string got;
  if (!state_ || !state_->channel.is_valid()) return got;
  char buffer[64];
  ssize_t n = 0;
  while ((n = ::read(state_->channel.get(), buffer, sizeof buffer)) > 0) got.append(buffer, n);
  return got;
}

void ChildProcess::Untie() {}  // the child clears its own mark (UntieFromParent)

void CatchStopSignals() {
  ensureWakePipe();
  struct sigaction sa {};
  sa.sa_handler = onStop;
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
  // A worker gone before its channel is read must not end this process.
  ::signal(SIGPIPE, SIG_IGN);
}

bool StopRequested() { return stopFlag != 0; }

void SleepUnlessStopped(std::chrono::milliseconds time) {
  ensureWakePipe();
  const auto deadline = std::chrono::steady_clock::now() + time;
  while (!stopFlag) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    struct pollfd fd {
      wakeRead, POLLIN, 0
    };
    // SIGCHLD wakes it too, of a child already waited for: it sleeps on.
    if (::poll(&fd, 1, int(left.count()) + 1) > 0) drain(wakeRead);
  }
}

}  // namespace sys
