// Disks: the physical drives below /sys/block, with their model, serial and size.

#include <set>

#include "internal/data/detail/os_facts_linux_files.h"
#include "internal/data/os_facts_linux_tree.h"
#include "internal/data/text.h"

namespace data::linuxtree {
namespace {

namespace fs = std::filesystem;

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

}  // namespace data::linuxtree
