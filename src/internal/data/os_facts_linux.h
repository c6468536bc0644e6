#pragma once

// Pieces of the Linux facts that the tests reach directly.

#include <memory>
#include <string>

#include "internal/data/os_facts_platform.h"

namespace data {

// Facts that read /proc, /sys and /etc below root ("/" for the running system; a fixture
// tree in the tests). Host name, account, addresses and interfaces always come from
// the running system.
std::unique_ptr<OsFacts> NewLinuxOsFacts(std::string root);

// The processors of /proc/cpuinfo, one per "physical id".
base::Result<CpuInfo> CpuFromCpuinfo(const std::string& cpuinfo);

}  // namespace data
