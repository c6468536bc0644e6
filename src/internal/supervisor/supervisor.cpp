#include "internal/supervisor/supervisor.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "internal/supervisor/worker.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"
#include "pkg/sys/environment.h"
#include "pkg/sys/process.h"

namespace supervisor {
namespace {

// How often the guards look at the worker's memory and at its processor time (which
// costs a request per thread under Wine); on trial, how often the locks are tried.
constexpr milliseconds kGuardPeriod{5000};
constexpr int kCpuEvery = 3;
constexpr milliseconds kTrialPoll{200};
// How long a logoff's worker has to end after the supervisor was asked to stop.
constexpr milliseconds kStopGrace{3000};
// How long a start waits for a restarting agent's lock (as the worker waits for its own).
constexpr milliseconds kHandoverWait{10000};

[[noreturn]] void leave(int status) { std::exit(status); }

// The status a failed trial ends with, as its starter reports it: a fatal line's 1, or the
// worker's own.
int trialStatus(const sys::ProcessEnd& end) {
  if (end.signal) return 128 + end.signal;
  return end.status == kFatal ? 1 : int(end.status);
}

// A second agent leaves at once. A worker whose supervisor died runs alone: it holds
// the worker lock, and a start by hand finds it.
void takeLocksOrLeave(sys::SessionLock& lock, const Settings& settings) {
  const base::Result<bool> taken = lock.Take(settings.sessionLock, kHandoverWait);
  if (!taken.ok()) {
    logging::Printf("session lock: %s; running without it", taken.err.message().c_str());
  } else if (!taken.value) {
    logging::Print("already running");
    leave(0);
  }
  sys::SessionLock worker;
  const base::Result<bool> free = worker.Take(settings.workerLock, milliseconds(0));
  if (free.ok() && !free.value) {
    logging::Print("already running");
    leave(0);
  }
  worker.Release();
}

// The panel that QUORVEL_AGENT_PANEL in the supervisor's own environment asks for (a
// machine known to need it); taken out, so that only the worker sees what it is given.
PanelMode askedPanel() {
  const std::optional<std::string> value = sys::TakeEnvironmentVariable(kPanelVariable);
  for (const PanelMode mode : {PanelMode::kFixedFunction, PanelMode::kNone})
    if (value && *value == PanelValue(mode)) return mode;
  return PanelMode::kFull;
}

class Supervisor {
 public:
  explicit Supervisor(const Settings& settings)
      : settings_(settings),
        pauses_(settings.pauses),
        onTrial_(settings.trial.has_value()),
        lockHeld_(!onTrial_),
        asked_(askedPanel()) {}

  [[noreturn]] void Run() {
    if (!onTrial_) takeLocksOrLeave(lock_, settings_);
    for (;;) {
      sys::ChildProcess worker = start();
      const Clock::time_point started = Clock::now();
      std::string guardCause;
      const sys::ProcessEnd end = watch(worker, guardCause);
      if (onTrial_) leave(trialStatus(end));  // a failed trial, never a restart
      const EndKind kind = guardCause.empty() ? Classify(end) : EndKind::kFault;
      if (kind == EndKind::kClean) leave(0);
      if (kind == EndKind::kFatal) leave(1);
      const auto lived = std::chrono::duration_cast<milliseconds>(Clock::now() - started);
      const milliseconds pause = pauses_.Next(lived);
      const PanelMode before = panel_.Mode();
      if (guardCause.empty()) panel_.Crashed(Clock::now());
      logging::Printf("agent ended: %s; starting it again in %s",
                      (guardCause.empty() ? sys::DescribeEnd(end) : guardCause).c_str(),
                      PauseText(pause).c_str());
      if (panel_.Mode() != before) sayPanelStep();
      sys::SleepUnlessStopped(pause);
      if (sys::StopRequested()) leave(0);
    }
  }

 private:
  void sayPanelStep() {
    if (panel_.Mode() == PanelMode::kFixedFunction)
      logging::Printf(
          "agent: %d crashes in 10 minutes: starting it with the fixed-function "
          "back-end",
          panel_.RecentCrashes());
    else if (panel_.Mode() == PanelMode::kNone)
      logging::Printf("agent: %d crashes in 10 minutes: starting it without a panel",
                      panel_.RecentCrashes());
    else
      logging::Print("agent: an hour has passed: starting it with its panel again");
  }

  sys::ChildProcess start() {
    for (;;) {
      const PanelMode before = panel_.Mode();
      if (panel_.BeforeStart(Clock::now()) != before) sayPanelStep();
      sys::SpawnOptions options;
      options.program = onTrial_ ? settings_.running : settings_.executable;
      options.channelVariable = kWorkerVariable;
      // The panel asked for in the agent's own environment is the least step down.
      if (const char* mode = PanelValue(std::max(panel_.Mode(), asked_)))
        options.set.emplace_back(kPanelVariable, mode);
      else
        options.unset.emplace_back(kPanelVariable);
      if (onTrial_) {
        options.set.emplace_back(settings_.trial->variable, settings_.trial->token);
        options.tied = true;
      } else if (settings_.trial) {
        options.unset.push_back(settings_.trial->variable);
      }
      base::Result<sys::ChildProcess> child = sys::ChildProcess::Spawn(options);
      if (child.ok()) return std::move(child.value);
      if (onTrial_) logging::Fatalf("agent: %s", child.err.message().c_str());
      const milliseconds pause = pauses_.Next(milliseconds(0));
      logging::Printf("agent: %s; trying again in %s",
                      base::EscapeControl(child.err.message()).c_str(), PauseText(pause).c_str());
      sys::SleepUnlessStopped(pause);
      if (sys::StopRequested()) leave(0);
    }
  }

  // Until the worker ends, or the guards end it (`guardCause` says why).
  sys::ProcessEnd watch(sys::ChildProcess& worker, std::string& guardCause) {
    MemoryGuard memory(settings_.memoryLimit);
    CpuGuard cpu(settings_.cpuWindow);
    bool downloading = false;
    int checks = 0;
    Clock::time_point nextCheck = Clock::now() + kGuardPeriod;
    for (;;) {
      const auto end = worker.Wait(onTrial_ ? kTrialPoll : kGuardPeriod);
      for (char m : worker.Messages()) {
        if (m == kCameUp) up_ = true;
        if (m == kDownloadStarts) downloading = true;
        if (m == kDownloadEnds) downloading = false;
      }
      if (sys::StopRequested()) {
        // A logoff or a stop: the worker goes with this process, and nothing restarts.
        worker.Stop(kStopGrace);
        leave(0);
      }
      if (end) return *end;
      if (onTrial_) {
        trialStep(worker);
        continue;
      }
      if (Clock::now() < nextCheck) continue;
      nextCheck = Clock::now() + kGuardPeriod;
      const bool withCpu = ++checks % kCpuEvery == 0;
      const auto usage = worker.Usage(withCpu);
      if (!usage.ok()) continue;
      if (memory.Check(usage.value.residentBytes)) {
        guardCause = base::Sprintf(
            "resident memory %llu MiB above the limit of %llu MiB at %d checks in a row",
            (unsigned long long)(usage.value.residentBytes / kMiB),
            (unsigned long long)(memory.Limit() / kMiB), MemoryGuard::kChecks);
      } else if (withCpu && cpu.Sample(Clock::now(), usage.value.cpu, downloading)) {
        guardCause = base::Sprintf("%d%% of a core for %s on end, above the limit of half a core",
                                   cpu.Percent(), PauseText(cpu.Window()).c_str());
      }
      if (!guardCause.empty()) return worker.Kill();
    }
  }

  // On trial: the session lock is taken once the old agent has let go of it; once the
  // worker has come up too, the name passes and this is an ordinary supervisor.
  void trialStep(sys::ChildProcess& worker) {
    if (!lockHeld_) {
      const base::Result<bool> taken = lock_.Take(settings_.sessionLock, milliseconds(0));
      if (!taken.ok()) {
        // The name still passes: the exchange waits for the old agent by its own locks.
        logging::Printf("session lock: %s; running without it", taken.err.message().c_str());
        lockHeld_ = true;
      } else {
        lockHeld_ = taken.value;
      }
    }
    if (up_ && lockHeld_) {
      settings_.trial->finishExchange();
      worker.Untie();
      onTrial_ = false;
      return;
    }
    if (!settings_.trial->markIsOurs()) {
      logging::Print("update trial: the old version took over");
      (void)worker.Kill();
      leave(int(kTrialOver));
    }
  }

  const Settings& settings_;
  RestartPauses pauses_;
  PanelPolicy panel_;
  sys::SessionLock lock_;
  bool onTrial_;
  bool lockHeld_;
  bool up_ = false;
  PanelMode asked_;
};

}  // namespace

void Run(const Settings& settings) {
  sys::CatchStopSignals();
  Supervisor(settings).Run();
}

}  // namespace supervisor
