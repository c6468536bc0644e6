#pragma once

// The report cycle: every five seconds the record is refreshed; when it changed, or
// the last report is twenty minutes old, it is sent, the answer's texts and colours
// go to the panel, and a newer version offered is installed.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "buildinfo.h"
#include "internal/app/api/http.h"
#include "internal/app/api/protocol.h"
#include "internal/app/api/record.h"
#include "internal/utils/color.h"
#include "pkg/base/result.h"
#include "pkg/interval/interval.h"

namespace api {

// What the panel shows: replaced whole on every change, never changed in place, so a
// frame sees each value entirely before or entirely after an answer.
struct Display {
  std::string CityPhone;
  std::string InternalPhone;  // stored, never shown
  std::string Description;
  utils::Color FontColor{0, 0, 0, 180};
  utils::Color BackgroundColor{255, 255, 255, 100};
  utils::Color DescriptionColor{0, 0, 0, 180};
  // The record's displayed texts, as of its last refresh.
  std::string HostName;
  std::string User;
  std::string Ip;
  std::string Mac;

  friend bool operator==(const Display&, const Display&) = default;
};

// The display data, shared by the report task (writer) and the render thread (reader).
class Data {
 public:
  // Set by the widget once, before it registers its drawing; never written afterwards,
  // so the render thread reads them without a lock.
  std::vector<unsigned char> FontBytes;
  double FontSize = 0;

  // The current values; a reader keeps the snapshot as long as it needs it.
  std::shared_ptr<const Display> Snapshot() const;
  void Publish(Display next);

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Display> current_ = std::make_shared<const Display>();
};

inline constexpr std::chrono::nanoseconds kReportMaxAge =
    std::chrono::seconds(buildinfo::ReportMaxAgeSeconds);
inline constexpr std::chrono::seconds kReportPeriod{5};

// The report step and the state it keeps for the life of the process.
class ReportCycle {
 public:
  using Sender = std::function<base::Result<std::optional<Response>>(const Record&)>;
  using Updater = std::function<void(const InfoUpdate& offer)>;

  // `clock` gives the monotonic time of the twenty-minute rule; the last report
  // counts from now.
  ReportCycle(std::shared_ptr<Record> record, std::shared_ptr<Data> data,
              std::shared_ptr<interval::TimeSource> clock, Sender send = nullptr,
              Updater update = nullptr);

  // One run. Runs never overlap: a run that comes while another is in progress waits.
  void Step();

  const std::shared_ptr<Data>& data() const { return data_; }

 private:
  bool due();
  void applyAnswer(const Response& response);
  void publish();

  std::mutex runMu_;
  std::shared_ptr<Record> record_;
  std::shared_ptr<Data> data_;
  std::shared_ptr<interval::TimeSource> clock_;
  Sender send_;
  Updater update_;
  Info info_;
  Display display_;  // the writer's copy; published after every change
  interval::Clock::time_point lastReport_;
};

// Creates the record (`NewPc`) and starts the five-second cycle, whose first run
// begins at once. An error only when the first inventory collection fails.
base::Result<std::shared_ptr<Data>> Run();

}  // namespace api
