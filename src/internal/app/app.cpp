#include "internal/app/app.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "internal/app/api/report/run.h"
#include "internal/app/api/update/update.h"
#include "internal/app/panel.h"
#include "internal/supervisor/worker.h"
#include "pkg/base/log.h"
#include "pkg/exdraw/glfw/glfw.h"
#include "pkg/sys/environment.h"
#include "pkg/sys/process.h"
#include "pkg/sys/session_lock.h"

namespace app {
namespace {

// How long a restarted agent waits for the one that started it to end.
constexpr std::chrono::seconds kHandoverWait{10};

// One worker per session: a second one leaves at once, before it says anything else.
// When the lock cannot be had for any other reason, the agent says why and runs alone.
void takeLockOrLeave(sys::SessionLock& lock, std::chrono::milliseconds handoverWait,
                     const std::function<void()>& leave) {
  const base::Result<bool> taken = lock.Take(WorkerLockName(), handoverWait);
  if (!taken.ok()) {
    logging::Printf("session lock: %s; running without it", taken.err.message().c_str());
    return;
  }
  if (taken.value) return;
  logging::Print("already running");
  leave();
}

// A worker on trial runs while the old version waits for it to come up; once up, it
// tells its supervisor (which takes the session lock and the executable's name) and takes
// the worker lock when the old worker has ended. One that does not come up in time
// leaves: its starter ends it anyway, and when its starter died, the old version must
// start next. A lock that another worker took in the meantime means that one runs.
void takeLockAfterTrial(sys::SessionLock& lock) {
  if (!api::WaitUntilCameUp()) {
    logging::Print("update trial: not up in time");
    api::ExitNow(supervisor::kTrialOver);
  }
  sys::TellParent(supervisor::kCameUp);
  const base::Result<bool> taken = lock.Take(WorkerLockName(), sys::kWaitForever);
  if (!taken.ok()) {
    logging::Printf("session lock: %s; running without it", taken.err.message().c_str());
  } else if (!taken.value) {
    logging::Print("already running");
    api::ExitNow(supervisor::kAlreadyRunning);
  }
  // Its own now: it outlives its supervisor, as every worker does.
  sys::UntieFromParent();
}

// Waits on nothing that ever happens: no processor time, no return.
[[noreturn]] void blockForGood() {
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mu);
  for (;;) never.wait(lock);
}

// A close request (a window manager's close, WM_CLOSE from another program) ends the
// render loop and the window. The process follows at once with status 0, and the next
// start finds the session lock free. Only a panel that came up can be closed: one that
// could not be had, or was asked away, never gets here, and the process goes on without
// it. Logoff and a lost display end the process elsewhere, as before.
void endWhenClosed(const std::shared_ptr<exdraw::glfw::Glfw>& host) {
  host->WaitClosed();
  logging::Print("window closed: stop apps");
  // A rename of the update that is being retried stops: nothing is to wait for it.
  api::StopUpdateRetries();
  api::ExitNow(supervisor::kClosed);
}

}  // namespace

sys::SessionLockName SessionLockName() { return {"QuorvelAgent", "quorvel-agent"}; }
sys::SessionLockName WorkerLockName() { return {"QuorvelAgent.worker", "quorvel-agent-worker"}; }

void Run() {
  // Read before any thread runs, and taken out of the environment: no process this one
  // starts (a version on trial) inherits it.
  const std::optional<std::string> panelMode = sys::TakeEnvironmentVariable(kPanelVariable);
  api::ReadExecutableAtStart();
  const bool onTrial = api::OnTrial();
  // Held here for good (Run never returns); the updater marks it handed over.
  sys::SessionLock lock;
  if (!onTrial) {
    takeLockOrLeave(lock, kHandoverWait, [] { std::exit(int(supervisor::kAlreadyRunning)); });
    // On trial the new file is this very process's own, no leftover.
    api::ClearUpdateLeftovers();
  }
  // Held here for good: the report cycle runs as long as its runner lives.
  base::Result<api::Reporting> reporting = api::Run(lock);
  if (!reporting.ok()) logging::Fatal(reporting.err.message());
  const std::shared_ptr<display::Data> display = reporting.value.display;
  if (onTrial) {
    // The main thread waits for the session lock meanwhile, and on Windows that lock
    // belongs to the thread that took it: the panel is opened, and its close awaited, on
    // a thread of its own.
    std::thread closer([&panelMode, display] { endWhenClosed(OpenPanel(panelMode, display)); });
    takeLockAfterTrial(lock);
    closer.join();
  }
  // Otherwise here: a thread of its own would cost about 1 MiB of memory under Wine.
  // The close ends the process; until then the report cycle runs on its own thread.
  endWhenClosed(OpenPanel(panelMode, display));
  blockForGood();
}

}  // namespace app
