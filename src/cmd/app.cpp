// The agent's entry point. It interprets no arguments. The process a start begins is the
// supervisor; the worker it starts, the same executable, does the agent's work.

#include <chrono>

#include "buildinfo.h"
#include "cmd/faults.h"
#include "internal/app/api/update/update.h"
#include "internal/app/app.h"
#include "internal/supervisor/supervisor.h"
#include "internal/supervisor/worker.h"
#include "pkg/base/log.h"
#include "pkg/sys/dll_search.h"
#include "pkg/sys/process.h"

namespace {

supervisor::Settings supervision() {
  supervisor::Settings s;
  const auto exe = api::UpdateSystem().executablePath();
  if (!exe.ok()) logging::Fatalf("executable: %s", exe.err.message().c_str());
  s.executable = exe.value;
  s.running = exe.value;
  if (api::OnTrial()) {
    s.running = api::updatePaths(exe.value).newFile;
    s.trial = supervisor::Trial{api::kTrialVariable, api::TrialToken(),
                                [] { return api::TrialMarkIsOurs(); },
                                [] {
                                  api::FinishExchange();
                                  api::EndTrialMark();
                                }};
  }
  s.sessionLock = app::SessionLockName();
  s.workerLock = app::WorkerLockName();
  s.pauses.first = std::chrono::milliseconds(buildinfo::RestartPauseMs);
  s.pauses.longest = std::chrono::milliseconds(buildinfo::RestartPauseLongestMs);
  s.cpuWindow = std::chrono::seconds(buildinfo::CpuGuardSeconds);
  return s;
}

}  // namespace

int main() {
  // Before any DLL is loaded by name.
  sys::RestrictDllSearch();
  logging::Start();
  api::ReadExecutableAtStart();
  if (sys::OpenParentChannel(supervisor::kWorkerVariable)) {
    logging::SetFatalExitStatus(int(supervisor::kFatal));
    faults::AtWorkerStart();
    app::Run();
  }
  supervisor::Run(supervision());
}
