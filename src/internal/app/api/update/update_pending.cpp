#include <algorithm>
#include <mutex>

#include "internal/app/api/update/detail/update_stages.h"
#include "pkg/base/log.h"
#include "pkg/base/strings.h"

namespace api {

base::Error PendingRemoval::Start(const UpdateSystem& system, const UpdatePaths& paths) {
  std::lock_guard<std::mutex> lock(mu_);
  paths_ = paths;
  pause_ = kRenamePause;
  due_ = system.now();
  logged_.Forget();
  return attempt(system);
}

void PendingRemoval::Retry(const UpdateSystem& system) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!paths_ || system.now() < due_) return;
  // Another agent of this folder may be swapping: its new file is not a leftover.
  auto swap = system.lock(paths_->lockFile);
  if (!swap.ok()) return;
  // Gone already: another start cleared it.
  if (base::Error err = attempt(system); err && !err.Is(base::ErrorKind::kNotFound))
    logging::Printf("update: %s", base::EscapeControl(err.message()).c_str());
}

bool PendingRemoval::Pending() const {
  std::lock_guard<std::mutex> lock(mu_);
  return paths_.has_value();
}

// One try. A refusal that may pass is said once a cause and waits for its pause; any
// other outcome ends the removal.
base::Error PendingRemoval::attempt(const UpdateSystem& system) {
  base::Error err = system.remove(paths_->newFile);
  if (err && stage::worthRetrying(err)) {
    stage::sayOnce(logged_, err);
    due_ = system.now() + pause_;
    pause_ = std::min(pause_ * 2, kLongestRetryPause);
    return {};
  }
  paths_.reset();
  return err;
}

// Never destroyed: the report task may still use it while the process exits.
PendingRemoval& ProcessPendingRemoval() {
  static PendingRemoval* pending = new PendingRemoval;
  return *pending;
}

void RetryPendingRemoval() { ProcessPendingRemoval().Retry(UpdateSystem()); }

}  // namespace api
