#pragma once

// The report cycle: every five seconds the record is refreshed; when it changed, or
// the last report is twenty minutes old, it is sent, the answer's texts and colours
// go to the panel, and a newer version offered is installed. A refresh that fails sends
// nothing and is tried again at the next run, except the disks: once they could not be
// read for as long as the report's maximum age, a due report goes with the disks last
// read, so that a broken storage query does not make the server lose the machine.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "buildinfo.h"
#include "internal/app/api/report/protocol.h"
#include "internal/app/api/report/record.h"
#include "internal/app/api/transport/http.h"
#include "internal/display/display.h"
#include "pkg/base/result.h"
#include "pkg/interval/interval.h"

namespace api {

inline std::chrono::nanoseconds ReportMaxAge() {
  return std::chrono::seconds(buildinfo::ReportMaxAgeSeconds);
}
inline constexpr std::chrono::seconds kReportPeriod{5};

// The report step and the state it keeps for the life of the process.
class ReportCycle {
 public:
  using Sender = std::function<base::Result<std::optional<Response>>(const Record&)>;
  using Updater = std::function<void(const InfoUpdate& offer)>;

  // `clock` gives the monotonic time of the twenty-minute rule; the last report
  // counts from now. Without `send` the record goes to the build's server; without
  // `update` a newer version offered is not acted on.
  ReportCycle(std::shared_ptr<Record> record, std::shared_ptr<display::Data> data,
              std::shared_ptr<interval::TimeSource> clock, Sender send = nullptr,
              Updater update = nullptr);

  // One run. Runs never overlap: a run that comes while another is in progress waits.
  void Step();

  const std::shared_ptr<display::Data>& data() const { return data_; }

 private:
  bool due();
  // After a failed read of the disks: whether the report goes without them.
  bool reportWithoutDisks();
  void applyAnswer(const Response& response);
  void publish();

  std::mutex runMu_;
  std::shared_ptr<Record> record_;
  std::shared_ptr<display::Data> data_;
  std::shared_ptr<interval::TimeSource> clock_;
  Sender send_;
  Updater update_;
  Info info_;
  display::Display display_;  // the writer's copy; published after every change
  interval::Clock::time_point lastReport_;
  // Since when the disks could not be read, while they cannot be.
  std::optional<interval::Clock::time_point> disksFailingSince_;
  bool disksGiveUpLogged_ = false;
};

}  // namespace api
