#include "internal/supervisor/policy.h"

#include <algorithm>

#include "internal/supervisor/worker.h"

namespace supervisor {

EndKind Classify(const sys::ProcessEnd& end) {
  if (end.signal) return EndKind::kFault;
  switch (end.status) {
    case kClosed:
    case kUpdated:
    case kAlreadyRunning:
      return EndKind::kClean;
    case kFatal:
      return EndKind::kFatal;
    default:
      return EndKind::kFault;
  }
}

std::string PauseText(milliseconds pause) {
  const auto ms = pause.count();
  if (ms % 60000 == 0 && ms >= 60000) return std::to_string(ms / 60000) + " min";
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

milliseconds RestartPauses::Next(milliseconds lived) {
  if (lived >= settings_.settled) early_ = 0;
  milliseconds pause = settings_.first;
  for (int i = 0; i < early_ && pause < settings_.longest; ++i) pause *= 2;
  ++early_;
  return std::min(pause, settings_.longest);
}

const char* PanelValue(PanelMode mode) {
  switch (mode) {
    case PanelMode::kFixedFunction:
      return "fixed-function";
    case PanelMode::kNone:
      return "none";
    case PanelMode::kFull:
      break;
  }
  return nullptr;
}

PanelMode PanelPolicy::Crashed(Clock::time_point at) {
  while (!crashes_.empty() && at - crashes_.front() >= kWindow) crashes_.pop_front();
  crashes_.push_back(at);
  PanelMode want = mode_;
  if (crashes_.size() >= 5)
    want = PanelMode::kNone;
  else if (crashes_.size() >= 3 && mode_ == PanelMode::kFull)
    want = PanelMode::kFixedFunction;
  if (want != mode_) {
    mode_ = want;
    since_ = at;
  }
  return mode_;
}

PanelMode PanelPolicy::BeforeStart(Clock::time_point now) {
  if (mode_ != PanelMode::kFull && now - since_ >= kRetry) {
    mode_ = PanelMode::kFull;
    crashes_.clear();
  }
  return mode_;
}

uint64_t MemoryLimit(uint64_t idlePeak) { return std::max(4 * idlePeak, idlePeak + 256 * kMiB); }

bool MemoryGuard::Check(uint64_t resident) {
  over_ = resident > limit_ ? over_ + 1 : 0;
  return over_ >= kChecks;
}

bool CpuGuard::Sample(Clock::time_point now, milliseconds cpu, bool downloading) {
  const auto last = last_;
  last_ = {now, cpu};
  if (!last || now <= last->first) return false;
  // Over half a core since the last sample: processor time grew by more than half the
  // time that passed.
  const bool over = !downloading && 2 * (cpu - last->second) > (now - last->first);
  if (!over) {
    overSince_.reset();
    return false;
  }
  if (!overSince_) overSince_ = last;
  const auto span = now - overSince_->first;
  if (span < window_) return false;
  const auto used = cpu - overSince_->second;
  percent_ = int(100 * used / std::chrono::duration_cast<milliseconds>(span));
  return true;
}

}  // namespace supervisor
