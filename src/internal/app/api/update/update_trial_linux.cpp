#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/app/api/update/detail/update_platform.h"
#include "pkg/sys/os_error.h"

extern char** environ;

namespace api::platform {
namespace {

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
    if (rc == pid_) status_ = describe(status);
    if (rc < 0) status_ = -1;  // not ours to wait for any more
    return status_;
  }
  void end() override {
    if (exitStatus()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = describe(status);
  }

 private:
  static long describe(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
  }
  pid_t pid_;
  std::optional<long> status_;
};

}  // namespace

base::Result<std::unique_ptr<StartedProgram>> startProgram(const std::filesystem::path& program,
                                                           const std::string& token) {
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
  // This environment without the agent's own variables, plus the trial's token.
  const std::string_view own = "QUORVEL_AGENT_";
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (std::string_view(*e).substr(0, own.size()) != own) env.push_back(*e);
  }
  std::string mark = std::string(kTrialVariable) + "=" + token;
  env.push_back(mark.data());
  env.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv, env.data());
  if (rc != 0) return sys::OsError("start " + program.string(), uint32_t(rc));
  return std::unique_ptr<StartedProgram>(std::make_unique<Child>(pid));
}

}  // namespace api::platform
