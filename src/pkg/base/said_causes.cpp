#include "pkg/base/said_causes.h"

#include <algorithm>

namespace base {

bool SaidCauses::First(std::string_view cause) {
  if (std::find(said_.begin(), said_.end(), cause) != said_.end()) return false;
  if (said_.size() >= capacity_) said_.clear();
  said_.emplace_back(cause);
  return true;
}

}  // namespace base
