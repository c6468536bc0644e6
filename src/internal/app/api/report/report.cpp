#include "internal/app/api/report/report.h"

#include <chrono>
#include <string_view>
#include <utility>

#include "buildinfo.h"
#include "internal/app/api/trust/version.h"
#include "internal/app/api/update/update.h"
#include "internal/utils/color.h"
#include "pkg/base/log.h"

namespace api {
namespace {

// A colour text that does not parse leaves the colour as it was. What such a text
// changes in part would otherwise be changed again at every report: the short form
// multiplies even the components it could not read by 17, so the panel would drift
// through colours.
base::Color colourOf(std::string_view text, base::Color current) {
  const base::Result<base::Color> parsed = utils::ParseHex(text, current);
  return parsed.err ? current : parsed.value;
}

}  // namespace

ReportCycle::ReportCycle(std::shared_ptr<Record> record, std::shared_ptr<display::Data> data,
                         std::shared_ptr<interval::TimeSource> clock, Sender send, Updater update)
    : record_(std::move(record)),
      data_(std::move(data)),
      clock_(std::move(clock)),
      send_(send ? std::move(send) : Sender([](const Record& pc) { return sendPc(pc); })),
      update_(update ? std::move(update) : Updater([](const InfoUpdate&) {})),
      lastReport_(clock_->Now()) {
  publish();
}

void ReportCycle::Step() {
  std::lock_guard<std::mutex> lock(runMu_);
  const base::Error updateErr = record_->Update();
  // What Update stored before it failed stays, so the panel shows it either way.
  publish();
  if (updateErr || !due()) return;
  // The disk query is the costliest step (under Wine by far), and nothing but the
  // report looks at the disks: they are read just before it goes.
  if (record_->UpdateForReport()) {
    if (!reportWithoutDisks()) return;
  } else {
    disksFailingSince_.reset();
    disksGiveUpLogged_ = false;
  }

  logging::Print("Send API");
  auto sent = send_(*record_);
  if (sent.err || !sent.value) return;
  // A version on trial has come up once a report of it was answered (and its panel drawn).
  if (sent.value->status >= 200 && sent.value->status <= 299) TrialReportAnswered();
  applyAnswer(*sent.value);
  record_->ClearChanges();
  lastReport_ = clock_->Now();

  const InfoUpdate& offer = info_.Update;
  if (compareVersion(offer.Version, buildinfo::AppVersion) > 0) update_(offer);
}

bool ReportCycle::due() {
  return record_->HaveChanges() || clock_->Now() - lastReport_ >= ReportMaxAge();
}

bool ReportCycle::reportWithoutDisks() {
  const interval::Clock::time_point now = clock_->Now();
  if (!disksFailingSince_) disksFailingSince_ = now;
  if (now - *disksFailingSince_ < ReportMaxAge()) return false;
  if (!disksGiveUpLogged_) {
    disksGiveUpLogged_ = true;
    logging::Printf(
        "disks unread for %lld s: the report goes with the disks last read",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::seconds>(now - *disksFailingSince_).count()));
  }
  return true;
}

void ReportCycle::applyAnswer(const Response& response) {
  // An unreadable or undecodable body is not acted on: the panel takes whatever the
  // response object holds from earlier answers.
  if (response.bodyRead && !response.bodyErr) (void)decodeInfo(response.body, info_);
  const InfoSettings& s = info_.Settings;
  display_.CityPhone = s.CityPhone;
  display_.InternalPhone = s.InternalPhone;
  display_.Description = s.Information;
  display_.FontColor = colourOf(s.FontColor, display_.FontColor);
  display_.BackgroundColor = colourOf(s.BackgroundColor, display_.BackgroundColor);
  display_.DescriptionColor = colourOf(s.InformationColor, display_.DescriptionColor);
  publish();
}

void ReportCycle::publish() {
  const DisplayedRecord shown = record_->Displayed();
  const auto current = data_->Snapshot();
  display_.HostName = shown.HostName;
  display_.User = shown.User;
  display_.Ip = shown.Ip;
  display_.Mac = shown.Mac;
  if (!(*current == display_)) data_->Publish(display_);
}

}  // namespace api
