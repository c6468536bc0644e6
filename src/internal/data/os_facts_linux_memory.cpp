// Memory: the usable total from /proc/meminfo, the modules from the SMBIOS entries.

#include <map>
#include <optional>

#include "internal/data/detail/os_facts_linux_files.h"
#include "internal/data/os_facts_linux_tree.h"
#include "internal/data/text.h"

namespace data::linuxtree {
namespace {

namespace fs = std::filesystem;

// --- Memory devices from the SMBIOS entries (type 17), readable by root only ---

constexpr size_t kSmbios21Length = 0x15;  // locators and the size, no texts of the maker
constexpr size_t kSmbios23Length = 0x1B;  // adds manufacturer and serial number
constexpr size_t kSmbios27Length = 0x22;  // adds the extended size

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
    auto module = SmbiosMemoryDevice(raw.value);
    if (!module.ok()) return std::nullopt;
    if (module.value) modules.push_back(std::move(*module.value));
  }
  return modules;
}

}  // namespace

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

}  // namespace data::linuxtree
