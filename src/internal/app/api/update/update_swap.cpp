#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "internal/app/api/update/detail/update_platform.h"
#include "internal/app/api/update/detail/update_stages.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"

namespace api {
namespace {

// Tries `op` until it succeeds, fails for a cause that cannot pass by itself, or the
// process is asked to stop; the pauses double up to kLongestRetryPause.
base::Error keepTrying(const UpdateSystem& system, const std::function<base::Error()>& op) {
  base::SaidCauses logged(16);
  std::chrono::milliseconds pause = kRenamePause;
  for (;;) {
    base::Error err = op();
    if (!err || !stage::worthRetrying(err)) return err;
    stage::sayOnce(logged, err);
    if (system.stopping()) return base::Error::Wrap("given up as the process ends", err);
    system.sleep(pause);
    pause = std::min(pause * 2, kLongestRetryPause);
  }
}

}  // namespace

// A file held for minutes must not fill the log: each cause is said once.
void stage::sayOnce(base::SaidCauses& logged, const base::Error& err) {
  if (!logged.First(err.message())) return;
  logging::Printf("update: %s; trying again until it passes",
                  base::EscapeControl(err.message()).c_str());
}

bool stage::worthRetrying(const base::Error& err) {
  return err.Is(base::ErrorKind::kInUse) ||
         (platform::kAccessDeniedMayPass && err.Is(base::ErrorKind::kAccessDenied));
}

base::Error renameWithRetries(const UpdateSystem& system, const std::filesystem::path& from,
                              const std::filesystem::path& to) {
  return stage::withRetries(system, [&] { return system.rename(from, to); });
}

base::Error keepRenaming(const UpdateSystem& system, const std::filesystem::path& from,
                         const std::filesystem::path& to) {
  return keepTrying(system, [&] { return system.rename(from, to); });
}

void FinishExchange() { FinishExchange(UpdateSystem()); }

void FinishExchange(const UpdateSystem& system) {
  auto exe = system.executablePath();
  if (!exe.ok()) return;
  const UpdatePaths paths = updatePaths(exe.value);
  // Passed already: the old process renamed this file (Linux), or a start of the old
  // version removed it while this one was not up yet. Either is past the mark, which is
  // this process's own.
  if (!system.runsFrom(paths.newFile)) {
    (void)system.remove(paths.upFile);
    return;
  }
  // Another agent of this folder may be swapping, or the old process's lock may outlive
  // its session lock for a moment: the lock is waited for as a held file is.
  SwapLock lock;
  if (base::Error err = keepTrying(system, [&] {
        auto taken = system.lock(paths.lockFile);
        if (taken.ok()) lock = std::move(taken.value);
        return taken.err;
      })) {
    logging::Printf("update: %s", base::EscapeControl(err.message()).c_str());
    return;
  }
  // Otherwise the mark goes only now: a starter that still tries this version holds the
  // swap lock, and must see the mark to pass the name (this process gets here that early
  // when its session lock could not be had). One that died left it.
  (void)system.remove(paths.upFile);
  // The old process may have passed the name while this one waited for its lock.
  if (!system.runsFrom(paths.newFile)) return;
  if (base::Error err = keepRenaming(system, paths.newFile, paths.executable)) {
    logging::Printf("update: %s", base::EscapeControl(err.message()).c_str());
    return;
  }
  (void)system.syncDirectory(paths.executable.parent_path());
  logging::Print("update: this version now runs under the executable's name");
}

}  // namespace api
