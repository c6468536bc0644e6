#include "internal/app/app.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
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
// When the lock cannot be had for any other reason, the agent says why and runs alone.
void takeLockOrLeave(sys::SessionLock& lock, std::chrono::milliseconds handoverWait,
                     const std::function<void()>& leave) {
  const base::Result<bool> taken = lock.Take(kLockName, handoverWait);
  if (!taken.ok()) {
    logging::Printf("session lock: %s; running without it", taken.err.message().c_str());
    return;
  }
  if (taken.value) return;
  logging::Print("already running");
  leave();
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
  const bool onTrial = api::OnTrial();
  // Held here for good (Run never returns); the updater marks it handed over.
  sys::SessionLock lock;
  if (!onTrial) takeLockOrLeave(lock, kHandoverWait, [] { std::exit(0); });
  api::ClearUpdateLeftovers();
  // Held here for good: the report cycle runs as long as its runner lives.
  base::Result<api::Reporting> reporting = api::Run(lock);
  if (!reporting.ok()) logging::Fatal(reporting.err.message());
  // The widget lives on through its drawing action; nothing here needs to hold it.
  (void)widget::DesktopWidget(embedded::RobotoRegular(), reporting.value.display, kFontSize);
  api::TrialPanelDrawn();
  // A version on trial runs while the one that started it waits for it to come up; it
  // takes the lock once that one has ended. A lock that another agent took in the
  // meantime means that agent runs: this one leaves.
  if (onTrial) takeLockOrLeave(lock, sys::kWaitForever, [] { api::UpdateSystem().exit(); });
  blockForGood();
}

}  // namespace app
