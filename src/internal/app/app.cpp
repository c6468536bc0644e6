#include "internal/app/app.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "embedded/RobotoRegular.h"
#include "internal/app/api/run.h"
#include "internal/widget/widget.h"
#include "pkg/base/log.h"
#include "pkg/sys/session_lock.h"

namespace app {
namespace {

constexpr double kFontSize = 18;
// How long a restarted agent waits for the one that started it to end.
constexpr std::chrono::seconds kHandoverWait{10};

// One agent per session: a second one leaves at once, before it says anything else.
// When the lock itself cannot be made, the agent runs without it.
void leaveIfAlreadyRunning() {
  auto lock = sys::TakeSessionLock({"QuorvelAgent", "quorvel-agent"}, kHandoverWait);
  if (!lock.ok()) {
    logging::Printf("session lock: %s", lock.err.message().c_str());
    return;
  }
  if (lock.value == sys::SessionLock::Taken) return;
  logging::Print("already running");
  std::exit(0);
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
  leaveIfAlreadyRunning();
  base::Result<std::shared_ptr<app::Data>> data = api::Run();
  if (!data.ok()) logging::Fatal(data.err.message());
  // The widget lives on through its drawing action; nothing here needs to hold it.
  (void)widget::DesktopWidget(embedded::RobotoRegular(), data.value, kFontSize);
  blockForGood();
}

}  // namespace app
