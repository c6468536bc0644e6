#pragma once

// The report side's start: the inventory record and its five-second cycle.

#include <memory>

#include "internal/app/display.h"
#include "pkg/base/result.h"

namespace api {

// Creates the record (`NewPc`) and starts the five-second cycle, whose first run
// begins at once. An error only when the first inventory collection fails.
base::Result<std::shared_ptr<app::Data>> Run();

}  // namespace api
