/*
 * Answers the record interface from plain fields, so a test can script refreshes, changes and
 * failures without reading the machine. Both refresh methods count the call before they look at
 * their failure text, so failed calls are counted as well. The flag and the counters are atomic,
 * while the overrides read the texts under the mutex. A test that writes a public text directly
 * bypasses that lock and must do so while no other thread uses the record.
 */
#pragma once

// An inventory record whose facts the test sets.

#include <atomic>
#include <mutex>
#include <string>

#include "internal/app/api/report/record.h"

namespace apitest {

class FakeRecord : public api::Record {
 public:
  base::Error Update() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++updates;
    // Raised ahead of the failure check, so a failing refresh still leaves a change pending.
    if (changeOnUpdate) changes = true;
    if (!failUpdate.empty()) return base::Error::New(failUpdate);
    return {};
  }
  base::Error UpdateForReport() override {
    std::lock_guard<std::mutex> lock(mu_);
    ++reportReads;
    if (!failUpdateForReport.empty()) return base::Error::New(failUpdateForReport);
    return {};
  }
  bool HaveChanges() const override { return changes; }
  void ClearChanges() override { changes = false; }
  base::Result<std::string> Marshal() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return body;
  }
  std::string OsType() const override { return "windows"; }
  std::string OsVersion() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return osVersion;
  }
  api::DisplayedRecord Displayed() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return shown;
  }

  void SetHostName(std::string name) {
    std::lock_guard<std::mutex> lock(mu_);
    shown.HostName = std::move(name);
  }

  std::atomic<bool> changes{true};  // the first collection raises it
  std::atomic<int> updates{0};
  std::atomic<int> reportReads{0};
  bool changeOnUpdate = false;
  // Empty means success; other text becomes the error's message.
  std::string failUpdate;
  std::string failUpdateForReport;
  std::string body =
      R"({"mac":"00:1A:2B:3C:4D:5E","ip":"10.0.0.5","user-name":"Ivan \u003cadmin\u003e"})";
  std::string osVersion = "10";
  api::DisplayedRecord shown{"PC-1", "ivan", "10.0.0.5", "00:1A:2B:3C:4D:5E"};

 private:
  mutable std::mutex mu_;
};

}  // namespace apitest
