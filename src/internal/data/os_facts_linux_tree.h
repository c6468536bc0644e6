#pragma once

// The Linux facts that come from files below a root directory: /proc, /sys and /etc of
// the running system, or a fixture tree.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "internal/data/hardware.h"
#include "internal/data/os_facts_platform.h"
#include "pkg/base/result.h"

namespace data::linuxtree {

// One SMBIOS memory device entry (type 17) as the kernel gives it: the module, nothing
// for an empty slot, or an error for an entry shorter than its header says.
base::Result<std::optional<MemoryModule>> SmbiosMemoryDevice(const std::string& raw);

base::Result<MemoryInfo> Memory(const std::filesystem::path& root);
base::Result<CpuInfo> Cpu(const std::filesystem::path& root);
base::Result<BaseboardInfo> Baseboard(const std::filesystem::path& root);
base::Result<std::vector<Disk>> Disks(const std::filesystem::path& root);
// The distribution's major version from os-release; the kernel release fills the rest.
base::Result<OsVersionFacts> OsVersion(const std::filesystem::path& root,
                                       const std::string& kernelRelease);

}  // namespace data::linuxtree
