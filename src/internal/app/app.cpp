#include "internal/app/app.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "embedded/RobotoRegular.h"
#include "internal/app/api/run.h"
#include "internal/app/api/update.h"
#include "internal/widget/widget.h"
#include "pkg/base/log.h"
#include "pkg/sys/session_lock.h"

namespace app {
namespace {

constexpr double kFontSize = 18;
// How long a restarted agent waits for the one that started it to end.
constexpr std::chrono::seconds kHandoverWait{10};
const sys::SessionLockName kLockName{"QuorvelAgent", "quorvel-agent"};

// One agent per session: a second one leaves at once, before it says anything else.
// When the lock itself cannot be made, the agent runs without it.
void leaveIfAlreadyRunning() {
  auto lock = sys::TakeSessionLock(kLockName, kHandoverWait);
  if (!lock.ok()) {
    logging::Printf("session lock: %s", lock.err.message().c_str());
    return;
  }
  if (lock.value == sys::SessionLock::Taken) return;
  logging::Print("already running");
  std::exit(0);
}

// A version on trial runs while the one that started it waits for it to come up; once
// up, it takes the session lock when that one has ended, and with it the executable's
// name if that has not passed to it yet. One that does not come up in time leaves: its
// starter ends it anyway, and when its starter died, the old version must start next.
// A lock that another agent took in the meantime means that agent runs: this one leaves.
void takeLockAfterTrial() {
  if (!api::WaitUntilCameUp()) {
    logging::Print("update trial: not up in time");
    api::UpdateSystem().exit();
  }
  auto lock = sys::TakeSessionLock(kLockName, sys::kWaitForever);
  if (!lock.ok()) {
    logging::Printf("session lock: %s", lock.err.message().c_str());
    return;
  }
  if (lock.value == sys::SessionLock::Taken) {
    api::FinishExchange();
    return;
  }
  logging::Print("already running");
  api::UpdateSystem().exit();
}

// Waits on nothing that ever happens: no processor time, no return.
[[noreturn]] void blockForGood() {
  std::mutex mu;
  std::condition_variable never;
  std::unique_lock<std::mutex> lock(mu);
  for (;;) never.wait(lock);
}

}  // namespace

void Run() {
  api::ReadExecutableAtStart();
  const bool onTrial = api::OnTrial();
  if (!onTrial) {
    leaveIfAlreadyRunning();
    // On trial the new file is this very process's own, no leftover.
    api::ClearUpdateLeftovers();
  }
  // Held here for good: the report cycle runs as long as its runner lives.
  base::Result<api::Reporting> reporting = api::Run();
  if (!reporting.ok()) logging::Fatal(reporting.err.message());
  // The widget lives on through its drawing action; nothing here needs to hold it.
  (void)widget::DesktopWidget(embedded::RobotoRegular(), reporting.value.display, kFontSize);
  api::TrialPanelDrawn();
  if (onTrial) takeLockAfterTrial();
  blockForGood();
}

}  // namespace app
