#pragma once

// The seam of the WMI queries on Windows: where the locator comes from, so that tests
// can stand in a service that does not answer.

#include <windows.h>

#include <wbemidl.h>

#include <functional>
#include <string>
#include <vector>

#include "pkg/base/result.h"
#include "pkg/sys/com_windows.h"
#include "pkg/sys/wmi.h"

namespace sys::detail {

// Called on the querying thread, inside its COM apartment.
using LocatorFactory = std::function<base::Result<ComPtr<IWbemLocator>>()>;

base::Result<std::vector<WmiRow>> WmiQueryWith(const LocatorFactory& newLocator,
                                               const std::string& wql);

}  // namespace sys::detail
