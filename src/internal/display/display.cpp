/*
 * Swaps immutable snapshots under a mutex; Publish allocates before locking, so readers wait only
 * for a pointer assignment.
 */
#include "internal/display/display.h"

#include <utility>

namespace display {

std::shared_ptr<const Display> Data::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  return current_;
}

void Data::Publish(Display next) {
  auto snapshot = std::make_shared<const Display>(std::move(next));
  std::lock_guard<std::mutex> lock(mu_);
  current_ = std::move(snapshot);
}

}  // namespace display
