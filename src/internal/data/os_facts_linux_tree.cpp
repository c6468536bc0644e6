// The facts below a root directory that are neither memory nor disks: the processors, the
// baseboard, the system's version and the machine's identifier.

#include "internal/data/os_facts_linux_tree.h"

#include <map>
#include <set>
#include <sstream>

#include "internal/data/detail/os_facts_linux_files.h"
#include "internal/data/os_facts_linux.h"
#include "internal/data/text.h"

namespace data {

namespace fs = std::filesystem;
using linuxtree::KeyValues;
using linuxtree::LeadingNumber;
using linuxtree::ReadFile;

namespace linuxtree {

base::Result<CpuInfo> Cpu(const fs::path& root) {
  const auto cpuinfo = ReadFile(root / "proc/cpuinfo");
  if (!cpuinfo.ok()) return base::Error::Wrap("cpu", cpuinfo.err);
  return CpuFromCpuinfo(cpuinfo.value);
}

// The serial number and asset tag are root's; for others they stay empty.
base::Result<BaseboardInfo> Baseboard(const fs::path& root) {
  const fs::path dmi = root / "sys/class/dmi/id";
  return BaseboardInfo{ReadTrimmed(dmi / "board_asset_tag"), ReadTrimmed(dmi / "board_serial"),
                       ReadTrimmed(dmi / "board_vendor"), ReadTrimmed(dmi / "board_version"),
                       ReadTrimmed(dmi / "board_name")};
}

base::Result<OsVersionFacts> OsVersion(const fs::path& root, const std::string& kernelRelease) {
  // The distribution's file, else the vendor's copy under /usr.
  auto release = ReadFile(root / "etc/os-release");
  if (!release.ok()) release = ReadFile(root / "usr/lib/os-release");
  if (!release.ok()) return base::Error::Wrap("os version", release.err);
  OsVersionFacts os;
  os.Type = "linux";
  os.Build = kernelRelease;
  const std::string versionId = Unquote(KeyValues(release.value, '=')["VERSION_ID"]);
  // Rolling distributions have no version; the kernel's major number stands in.
  os.MajorVersion = LeadingNumber(versionId.empty() ? kernelRelease : versionId);
  return os;
}

}  // namespace linuxtree

base::Result<std::string> ReadMachineId(const std::string& root) {
  base::Error lastErr;
  for (const char* path : {"etc/machine-id", "var/lib/dbus/machine-id"}) {
    const auto text = ReadFile(fs::path(root) / path);
    if (!text.ok()) {
      lastErr = text.err;
      continue;
    }
    std::string id = TrimSpace(text.value.substr(0, text.value.find('\n')));
    if (!id.empty()) return id;
    lastErr = base::Error::New((fs::path(root) / path).string() + " is empty");
  }
  return lastErr;
}

// Processors by "physical id"; a system that gives none (some ARM boards) counts as one.
base::Result<CpuInfo> CpuFromCpuinfo(const std::string& cpuinfo) {
  struct Package {
    std::string vendor, model;
    std::set<std::string> cores;
    uint32_t threads = 0;
  };
  std::map<uint64_t, Package> packages;
  auto flush = [&](const std::string& text) {
    auto values = KeyValues(text, ':');
    if (!values.count("processor")) return;
    Package& p = packages[LeadingNumber(values["physical id"])];
    p.vendor = values.count("vendor_id") ? values["vendor_id"] : values["CPU implementer"];
    p.model = values["model name"];
    p.cores.insert(values.count("core id") ? values["core id"] : values["processor"]);
    ++p.threads;
  };
  std::istringstream blocks(cpuinfo);
  std::string current;
  for (std::string line; std::getline(blocks, line);) {
    if (TrimSpace(line).empty()) {
      flush(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  flush(current);
  CpuInfo cpu;
  if (packages.empty()) return cpu;
  cpu.Processors.emplace();
  for (const auto& [id, p] : packages) {
    ProcessorInfo processor{static_cast<int64_t>(cpu.Processors->size()),
                            static_cast<uint32_t>(p.cores.size()), p.threads, p.vendor, p.model};
    cpu.TotalCores += processor.TotalCores;
    cpu.TotalThreads += processor.TotalThreads;
    cpu.Processors->push_back(std::move(processor));
  }
  return cpu;
}

}  // namespace data
