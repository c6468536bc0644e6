#pragma once

// The report side's start: the inventory record and its five-second cycle.

#include <memory>

#include "internal/display/display.h"
#include "pkg/base/result.h"
#include "pkg/interval/interval.h"
#include "pkg/sys/session_lock.h"

namespace api {

// The report side once started: what the panel shows, and the cycle that fills it in.
struct Reporting {
  std::shared_ptr<display::Data> display;
  interval::Runner cycle;  // the cycle runs as long as this lives
};

// Creates the record (`NewPc`) and starts the five-second cycle, whose first run
// begins at once. An error only when the OS version cannot be read. An update offered
// hands `sessionLock` over to the new version; the lock must outlive the cycle.
base::Result<Reporting> Run(sys::SessionLock& sessionLock);

}  // namespace api
