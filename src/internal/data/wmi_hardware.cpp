/*
 * Builds the hardware structs from rows already queried. Each function gives every row it uses its
 * own RowReader, reads the properties in sequence, and then checks the reader's error once,
 * returning it wrapped with the name of the part. Because that check comes before a row is added
 * to a list or total, a bad value discards the whole result.
 */
#include "internal/data/wmi_hardware.h"

#include "internal/data/text.h"

namespace data::wmi {
namespace {

// Reads one property into *out; keeps the first error so that a whole object can be
// read in a row of assignments and judged once.
class RowReader {
 public:
  explicit RowReader(const sys::WmiRow& row) : row_(row) {}

  // The type of the target field selects the overload and with it the WMI conversion, so changing
  // a field's type also changes how its property is read.
  void Read(const char* name, std::string* out) { Take(sys::WmiString(row_, name), out); }
  void Read(const char* name, uint64_t* out) { Take(sys::WmiUint64(row_, name), out); }
  void Read(const char* name, uint32_t* out) { Take(sys::WmiUint32(row_, name), out); }
  void Read(const char* name, int64_t* out) { Take(sys::WmiInt64(row_, name), out); }

  const base::Error& err() const { return err_; }

 private:
  // A failed read leaves the target as it was, and later reads still run; only the first error is
  // kept.
  template <class T>
  void Take(base::Result<T> result, T* out) {
    if (!result.ok()) {
      if (!err_) err_ = result.err;
      return;
    }
    *out = std::move(result.value);
  }

  // Held by reference, so the row must outlive the reader.
  const sys::WmiRow& row_;
  base::Error err_;
};

}  // namespace

base::Result<BaseboardInfo> BaseboardFromRows(const std::vector<sys::WmiRow>& boards) {
  BaseboardInfo board;
  // No row is not an error: the fields stay at their defaults. With several boards only the first
  // is used.
  if (boards.empty()) return board;
  RowReader r(boards.front());
  r.Read("Tag", &board.AssetTag);
  r.Read("SerialNumber", &board.SerialNumber);
  r.Read("Manufacturer", &board.Vendor);
  r.Read("Version", &board.Version);
  r.Read("Product", &board.Product);
  if (r.err()) return base::Error::Wrap("baseboard", r.err());
  return board;
}

base::Result<MemoryInfo> MemoryFromRows(const std::vector<sys::WmiRow>& operatingSystems,
                                        const std::vector<sys::WmiRow>& modules) {
  MemoryInfo memory;
  // Sums wrap around instead of overflowing; no real machine comes near.
  uint64_t usable = 0, physical = 0;
  for (const sys::WmiRow& row : operatingSystems) {
    uint64_t kibibytes = 0;
    RowReader r(row);
    r.Read("TotalVisibleMemorySize", &kibibytes);
    if (r.err()) return base::Error::Wrap("memory", r.err());
    // The property counts units of 1024 bytes: 8388608 becomes 8589934592 bytes, or 8 GiB.
    usable += kibibytes * 1024;
  }
  // Created before the loop so that a system without module rows yields an empty list, not an
  // absent one.
  memory.Modules.emplace();
  for (const sys::WmiRow& row : modules) {
    MemoryModule module;
    RowReader r(row);
    r.Read("BankLabel", &module.Label);
    r.Read("DeviceLocator", &module.Location);
    r.Read("SerialNumber", &module.SerialNumber);
    r.Read("Capacity", &module.SizeBytes);
    r.Read("Manufacturer", &module.Vendor);
    if (r.err()) return base::Error::Wrap("memory", r.err());
    // Added as unsigned because signed overflow would be undefined behaviour.
    physical += static_cast<uint64_t>(module.SizeBytes);
    memory.Modules->push_back(std::move(module));
  }
  memory.TotalUsableBytes = static_cast<int64_t>(usable);
  memory.TotalPhysicalBytes = static_cast<int64_t>(physical);
  return memory;
}

base::Result<CpuInfo> CpuFromRows(const std::vector<sys::WmiRow>& processors) {
  CpuInfo cpu;
  // Returns before the list is created, so no rows leave Processors unset, unlike the modules of
  // MemoryFromRows.
  if (processors.empty()) return cpu;
  cpu.Processors.emplace();
  for (const sys::WmiRow& row : processors) {
    ProcessorInfo processor;
    // The id is the position in the result, counted from 0; it must be taken before the push_back
    // below.
    processor.Id = static_cast<int64_t>(cpu.Processors->size());
    RowReader r(row);
    r.Read("NumberOfCores", &processor.TotalCores);
    r.Read("NumberOfLogicalProcessors", &processor.TotalThreads);
    r.Read("Manufacturer", &processor.Vendor);
    r.Read("Name", &processor.Model);
    if (r.err()) return base::Error::Wrap("cpu", r.err());
    // Totals add up over processors: two with 8 cores and 16 threads each give 16 and 32.
    cpu.TotalCores += processor.TotalCores;
    cpu.TotalThreads += processor.TotalThreads;
    cpu.Processors->push_back(std::move(processor));
  }
  return cpu;
}

base::Result<std::vector<Disk>> DisksFromRows(const std::vector<sys::WmiRow>& drives) {
  std::vector<Disk> disks;
  for (const sys::WmiRow& row : drives) {
    Disk disk;
    RowReader r(row);
    r.Read("Caption", &disk.Model);
    r.Read("SerialNumber", &disk.SerialNumber);
    r.Read("Size", &disk.SizeBytes);
    if (r.err()) return base::Error::Wrap("block storage", r.err());
    // Trimmed only after the error check, so padding around either text does not reach the record.
    disk.Model = TrimSpace(disk.Model);
    disk.SerialNumber = TrimSpace(disk.SerialNumber);
    disks.push_back(std::move(disk));
  }
  return disks;
}

}  // namespace data::wmi
