#pragma once

// A child process as a supervisor sees it: started with a changed environment and a
// one-way channel from the child, waited for, ended, and measured. Also the child's side
// of that channel, the environment's reads and removals, and (Linux) the stop signals.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pkg/base/result.h"

namespace sys {

// How a process ended. Linux: killed by `signal`, or exited with `status`. Windows: the
// exit code in `status` (an exception's code for a crash), `signal` 0.
struct ProcessEnd {
  int signal = 0;
  uint32_t status = 0;
};
// "killed by signal 9", "exit status 3", "exit status 0xc0000005".
std::string DescribeEnd(const ProcessEnd& end);

struct ProcessUsage {
  uint64_t residentBytes = 0;
  std::chrono::milliseconds cpu{0};  // user and system time together
};

struct SpawnOptions {
  std::filesystem::path program;
  // Variables set for the child, and names of variables it does not inherit.
  std::vector<std::pair<std::string, std::string>> set;
  std::vector<std::string> unset;
  // The name of the variable that hands the child its end of the channel.
  std::string channelVariable;
  // Whether the child ends when this process ends (until Untie).
  bool tied = false;
};

// Owns the handle of a started child and the channel's reading end. The child lives on
// when this object goes. Move-only.
class ChildProcess {
 public:
  ChildProcess();
  ~ChildProcess();
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;

  // Starts the program with no arguments, with this process's standard error (when it
  // has one), input and output on nothing.
  static base::Result<ChildProcess> Spawn(const SpawnOptions& options);
  // Waits at most `timeout` (or until a stop signal arrives) for the child to end.
  std::optional<ProcessEnd> Wait(std::chrono::milliseconds timeout);
  // Ends it at once (SIGKILL, TerminateProcess) and waits until it has.
  ProcessEnd Kill();
  // Asks it to end (SIGTERM; Windows: as Kill) and waits up to `grace`, then kills it.
  void Stop(std::chrono::milliseconds grace);
  // Its resident memory, and with `cpu` its processor time too (dearer under Wine).
  base::Result<ProcessUsage> Usage(bool cpu);
  // The bytes the child has sent on its channel since the last call.
  std::string Messages();
  // From now on the child outlives this process.
  void Untie();
  bool Valid() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The child's side of the channel: `variable` names it; the variable is removed from the
// environment. False when the variable was not set.
bool OpenParentChannel(const char* variable);
// Sends one byte to the parent, if a channel is open; lost otherwise.
void TellParent(char message);
// A child started tied that has become its own: it no longer ends with its parent.
void UntieFromParent();

// Linux: SIGTERM, SIGINT and SIGHUP set a flag instead of ending the process and wake a
// Wait. Windows: nothing (a session's end ends the process).
void CatchStopSignals();
bool StopRequested();
// Sleeps, woken early by a stop signal.
void SleepUnlessStopped(std::chrono::milliseconds time);

}  // namespace sys
