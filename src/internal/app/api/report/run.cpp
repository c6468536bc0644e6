#include <utility>

#include "internal/app/api/report/run.h"

#include "internal/app/api/report/report.h"
#include "internal/app/api/update/update.h"
#include "internal/data/pc.h"
#include "pkg/base/log.h"

namespace api {
namespace {

// The one inventory record of the process, with the system facts it is read from.
class PcRecord final : public Record {
 public:
  PcRecord(std::unique_ptr<data::OsFacts> facts, data::Pc pc)
      : facts_(std::move(facts)), pc_(std::move(pc)) {}

  base::Error Update() override { return pc_.UpdateTracked(*facts_); }
  base::Error UpdateForReport() override { return pc_.UpdateDisks(*facts_); }
  bool HaveChanges() const override { return pc_.HaveChanges; }
  void ClearChanges() override { pc_.HaveChanges = false; }
  base::Result<std::string> Marshal() const override { return data::Marshal(pc_); }
  std::string OsType() const override { return pc_.OsType; }
  std::string OsVersion() const override { return pc_.OsVersion; }
  DisplayedRecord Displayed() const override { return {pc_.HostName, pc_.User, pc_.Ip, pc_.Mac}; }

 private:
  std::unique_ptr<data::OsFacts> facts_;
  data::Pc pc_;
};

}  // namespace

base::Result<Reporting> Run(sys::SessionLock& sessionLock) {
  getUrl();
  auto facts = data::NewSystemOsFacts();
  if (!facts.ok()) return facts.err;
  auto pc = data::NewPc(*facts.value);
  if (!pc.ok()) return pc.err;
  auto record = std::make_shared<PcRecord>(std::move(facts.value), std::move(pc.value));
  auto display = std::make_shared<display::Data>();
  sys::SessionLock* lock = &sessionLock;
  // After a trial whose new version found no server: whether this version still does. It
  // runs inside the report step (the update's), so nothing else uses the record meanwhile.
  const auto reachServer = [record = record.get()] {
    logging::Print("Send API");
    auto sent = sendPc(*record);
    return !sent.err && sent.value && sent.value->status >= 200 && sent.value->status <= 299;
  };
  auto cycle = std::make_shared<ReportCycle>(
      std::move(record), display, interval::SystemTime(), nullptr,
      [lock, reachServer](const InfoUpdate& offer) {
        doUpdate(Offer{offer.Version, offer.Url, offer.Checksum}, *lock, reachServer);
      });
  return Reporting{display, interval::Interval(
                                [cycle] {
                                  cycle->Step();
                                  RetryPendingRemoval();
                                },
                                kReportPeriod)};
}

}  // namespace api
