#pragma once

// The process that a logon, the autostart entry or a start by hand begins: it holds the
// session lock, starts the worker (the same executable, which does the agent's work),
// and starts it again after any end that is not clean. It opens no window, loads no
// graphics, and talks to no network.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "internal/supervisor/policy.h"
#include "pkg/sys/session_lock.h"

namespace supervisor {

// A supervisor started on trial by the version before it, from the new file.
struct Trial {
  // The variable and value that make its worker a worker on trial.
  std::string variable;
  std::string token;
  // Whether the starter's mark still names this trial: a restarted old version removes
  // it, and the trial is over.
  std::function<bool()> markIsOurs;
  // The worker has come up and the old agent has let go of the session lock: the
  // executable's name passes to this version (where it has not yet), and the mark goes.
  std::function<void()> finishExchange;
};

struct Settings {
  // The executable's name, from which every worker is started once no trial runs.
  std::filesystem::path executable;
  // The file this process runs from (a trial's new file).
  std::filesystem::path running;
  std::optional<Trial> trial;
  sys::SessionLockName sessionLock;
  sys::SessionLockName workerLock;
  PauseSettings pauses;
  milliseconds cpuWindow{60000};
  uint64_t memoryLimit = MemoryLimit(kIdlePeak);
};

// Never returns: ends the process when the worker ended cleanly (status 0), fatally
// (status 1), or, on trial, at all (a failed trial).
[[noreturn]] void Run(const Settings& settings);

}  // namespace supervisor
