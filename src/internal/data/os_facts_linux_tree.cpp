#include "internal/data/os_facts_linux_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "internal/data/os_facts_linux.h"
#include "internal/data/text.h"
#include "pkg/sys/fd_linux.h"
#include "pkg/sys/os_error.h"

namespace data {
namespace {

namespace fs = std::filesystem;

// The whole file. Plain system calls: a stream would hide why a read failed, and a
// directory or a root-only file must count as unreadable.
base::Result<std::string> ReadFile(const fs::path& path) {
  sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return sys::LastOsError("open " + path.string());
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sys::LastOsError("read " + path.string());
    if (n == 0) return text;
    text.append(buffer, size_t(n));
  }
}

// An attribute that may be absent: empty when it cannot be read.
std::string ReadTrimmed(const fs::path& path) { return TrimSpace(ReadFile(path).value); }

// The entries' names, in no particular order. Iterated with error codes, so that a
// directory that fails part-way fails the reader instead of throwing.
base::Result<std::vector<std::string>> ListDirectory(const fs::path& dir) {
  std::error_code ec;
  std::vector<std::string> names;
  fs::directory_iterator it(dir, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return sys::OsError("list " + dir.string(), static_cast<uint32_t>(ec.value()));
  return names;
}

// "key<sep>value" lines; the first occurrence of a key wins.
std::map<std::string, std::string> KeyValues(const std::string& text, char separator) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    values.emplace(TrimSpace(line.substr(0, at)), TrimSpace(line.substr(at + 1)));
  }
  return values;
}

uint64_t LeadingNumber(const std::string& text) {
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// Fixed-width firmware and SCSI texts are padded with blanks or NULs.
std::string TrimPadding(std::string text) {
  while (!text.empty() && (text.back() == '\0' || text.back() == ' ')) text.pop_back();
  return TrimSpace(text.substr(0, text.find('\0')));
}

// --- Memory devices from the SMBIOS entries (type 17), readable by root only ---

constexpr size_t kSmbios21Length = 0x15;  // locators and the size, no texts of the maker
constexpr size_t kSmbios23Length = 0x1B;  // adds manufacturer and serial number
constexpr size_t kSmbios27Length = 0x22;  // adds the extended size

uint8_t Byte(const std::string& raw, size_t i) { return static_cast<uint8_t>(raw[i]); }

std::string SmbiosString(const std::string& raw, size_t field) {
  const uint8_t index = Byte(raw, field);
  if (index == 0) return "";
  size_t at = Byte(raw, 1);  // the strings follow the formatted area
  for (uint8_t i = 1; at < raw.size(); ++i) {
    const size_t end = raw.find('\0', at);
    if (end == std::string::npos || end == at) return "";
    if (i == index) return raw.substr(at, end - at);
    at = end + 1;
  }
  return "";
}

// Bytes of the module; 0 when the firmware does not know.
int64_t SmbiosModuleSize(const std::string& raw, size_t length) {
  const uint64_t size = Byte(raw, 0x0C) | uint64_t(Byte(raw, 0x0D)) << 8;
  if (size == 0xFFFF) return 0;
  if (size == 0x7FFF && length >= kSmbios27Length) {
    // Modules of 32 GiB and more give their size in MiB in the extended field.
    const uint64_t mib = (Byte(raw, 0x1C) | uint64_t(Byte(raw, 0x1D)) << 8 |
                          uint64_t(Byte(raw, 0x1E)) << 16 | uint64_t(Byte(raw, 0x1F)) << 24) &
                         0x7FFFFFFF;
    return static_cast<int64_t>(mib << 20);
  }
  // Bit 15 set: the rest counts KiB, else MiB.
  return static_cast<int64_t>(size & 0x8000 ? (size & 0x7FFF) << 10 : size << 20);
}

// The installed modules in the firmware's order; nullopt when the tables cannot be read
// (they are root's), since an empty list would claim a machine without memory.
std::optional<std::vector<MemoryModule>> SmbiosModules(const fs::path& entries) {
  const auto names = ListDirectory(entries);
  if (!names.ok()) return std::nullopt;
  std::map<uint64_t, fs::path> devices;
  for (const std::string& name : names.value) {
    if (StartsWith(name, "17-")) devices[LeadingNumber(name.substr(3))] = entries / name / "raw";
  }
  std::vector<MemoryModule> modules;
  for (const auto& [index, path] : devices) {
    const auto raw = ReadFile(path);
    if (!raw.ok()) return std::nullopt;
    auto module = linuxtree::SmbiosMemoryDevice(raw.value);
    if (!module.ok()) return std::nullopt;
    if (module.value) modules.push_back(std::move(*module.value));
  }
  return modules;
}

// --- Disks ---

// Block devices that are no drive of their own: mappings, arrays, network and RAM
// devices, optical drives, floppies.
bool IsVirtualName(const std::string& name) {
  for (const char* prefix : {"loop", "ram", "zram", "dm-", "md", "nbd", "sr", "fd"}) {
    if (StartsWith(name, prefix)) return true;
  }
  // An eMMC's boot and replay-protected areas show as block devices of the same card.
  if (StartsWith(name, "mmcblk")) {
    return name.find("boot") != std::string::npos || name.find("rpmb") != std::string::npos;
  }
  return false;
}

bool IsPhysicalDisk(const fs::path& dir, const std::string& name) {
  if (IsVirtualName(name)) return false;
  std::error_code ec;
  if (!fs::exists(dir / "device", ec)) return false;
  const fs::path real = fs::canonical(dir, ec);
  if (!ec && real.string().find("/devices/virtual/") != std::string::npos) return false;
  // A multipath NVMe namespace shows each path as a hidden device.
  return ReadTrimmed(dir / "hidden") != "1";
}

// The model from an ATA drive's IDENTIFY data, which the SCSI layer cuts to 16 bytes.
std::string AtaModel(const fs::path& device) {
  const std::string page = ReadFile(device / "vpd_pg89").value;
  constexpr size_t kIdentify = 60, kModel = kIdentify + 27 * 2, kModelBytes = 40;
  if (page.size() < kModel + kModelBytes) return "";
  std::string model;
  for (size_t i = kModel; i < kModel + kModelBytes; i += 2) {
    model += page[i + 1];  // each word holds its two characters swapped
    model += page[i];
  }
  return TrimPadding(model);
}

std::string DiskModel(const fs::path& device) {
  std::string vendor = ReadTrimmed(device / "vendor");
  std::string model = ReadTrimmed(device / "model");
  if (vendor == "ATA") {
    // libata's placeholder, not a maker.
    vendor.clear();
    if (std::string full = AtaModel(device); !full.empty()) model = full;
  }
  if (StartsWith(vendor, "0x")) vendor.clear();             // a PCI vendor number (virtio)
  if (model.empty()) model = ReadTrimmed(device / "name");  // MMC and SD cards
  return TrimSpace(vendor + " " + model);
}

// The SCSI unit serial number page: 4 header bytes, then the serial.
std::string VpdSerial(const fs::path& device) {
  const std::string page = ReadFile(device / "vpd_pg80").value;
  if (page.size() < 4 || Byte(page, 1) != 0x80) return "";
  const size_t length = size_t(Byte(page, 2)) << 8 | Byte(page, 3);
  return TrimPadding(page.substr(4, length));
}

std::string DiskSerial(const fs::path& dir) {
  const fs::path device = dir / "device";
  if (std::string s = ReadTrimmed(device / "serial"); !s.empty()) return s;
  if (std::string s = ReadTrimmed(dir / "serial"); !s.empty()) return s;
  if (std::string s = VpdSerial(device); !s.empty()) return s;
  if (std::string s = ReadTrimmed(dir / "wwid"); !s.empty()) return s;
  return ReadTrimmed(device / "wwid");
}

}  // namespace

namespace linuxtree {

base::Result<std::optional<MemoryModule>> SmbiosMemoryDevice(const std::string& raw) {
  const size_t length = raw.size() >= 2 ? Byte(raw, 1) : 0;
  if (length < kSmbios21Length || raw.size() < length)
    return base::Error::New("memory device entry shorter than its header says");
  if (Byte(raw, 0x0C) == 0 && Byte(raw, 0x0D) == 0) return std::optional<MemoryModule>();
  MemoryModule module{SmbiosString(raw, 0x11), SmbiosString(raw, 0x10), "",
                      SmbiosModuleSize(raw, length), ""};
  if (length >= kSmbios23Length) {
    module.SerialNumber = TrimSpace(SmbiosString(raw, 0x18));
    module.Vendor = TrimSpace(SmbiosString(raw, 0x17));
  }
  return std::optional<MemoryModule>(std::move(module));
}

base::Result<MemoryInfo> Memory(const fs::path& root) {
  const auto meminfo = ReadFile(root / "proc/meminfo");
  if (!meminfo.ok()) return base::Error::Wrap("memory", meminfo.err);
  MemoryInfo memory;
  memory.TotalUsableBytes =
      static_cast<int64_t>(LeadingNumber(KeyValues(meminfo.value, ':')["MemTotal"]) * 1024);
  memory.Modules = SmbiosModules(root / "sys/firmware/dmi/entries");
  if (memory.Modules) {
    for (const MemoryModule& m : *memory.Modules) memory.TotalPhysicalBytes += m.SizeBytes;
  }
  return memory;
}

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

base::Result<std::vector<Disk>> Disks(const fs::path& root) {
  const fs::path block = root / "sys/block";
  auto listed = ListDirectory(block);
  if (!listed.ok()) return base::Error::Wrap("block storage", listed.err);
  // Sorted, so that the order does not depend on the directory.
  const std::set<std::string> names(listed.value.begin(), listed.value.end());
  std::vector<Disk> disks;
  for (const std::string& name : names) {
    const fs::path dir = block / name;
    if (!IsPhysicalDisk(dir, name)) continue;
    const auto size = ReadFile(dir / "size");
    if (!size.ok()) return base::Error::Wrap("block storage", size.err);
    disks.push_back({DiskModel(dir / "device"), DiskSerial(dir),
                     LeadingNumber(TrimSpace(size.value)) * 512});  // 512-byte sectors
  }
  return disks;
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
