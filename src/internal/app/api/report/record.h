#pragma once

// The inventory record as the report cycle and the protocol use it. The running
// program wraps the one `data::Pc`; tests put a fixture in its place.

#include <string>

#include "pkg/base/result.h"

namespace api {

// The record's texts the panel shows.
struct DisplayedRecord {
  std::string HostName;
  std::string User;
  std::string Ip;
  std::string Mac;
};

class Record {
 public:
  virtual ~Record() = default;

  // Re-reads what changes and what the panel shows; may raise the change flag, never
  // clears it.
  virtual base::Error Update() = 0;
  // Re-reads what only the report carries; called when a report is about to be sent.
  virtual base::Error UpdateForReport() = 0;
  virtual bool HaveChanges() const = 0;
  virtual void ClearChanges() = 0;

  // The report body: the record's compact JSON document.
  virtual base::Result<std::string> Marshal() const = 0;
  virtual std::string OsType() const = 0;
  virtual std::string OsVersion() const = 0;
  virtual DisplayedRecord Displayed() const = 0;
};

}  // namespace api
