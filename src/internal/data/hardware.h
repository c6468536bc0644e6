#pragma once

// The hardware objects of the inventory record and its disk entries.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace data {

struct Disk {
  std::string Model;  // the drive's descriptive name, trimmed
  std::string SerialNumber;
  uint64_t SizeBytes = 0;
};

struct BaseboardInfo {
  std::string AssetTag;
  std::string SerialNumber;
  std::string Vendor;
  std::string Version;
  std::string Product;
};

struct MemoryModule {
  std::string Label;
  std::string Location;
  std::string SerialNumber;
  int64_t SizeBytes = 0;
  std::string Vendor;
};

// Lists are optional because the document tells an absent list (null) from an empty one.
struct MemoryInfo {
  int64_t TotalPhysicalBytes = 0;
  int64_t TotalUsableBytes = 0;
  std::optional<std::vector<uint64_t>> SupportedPageSizes;  // never collected
  std::optional<std::vector<MemoryModule>> Modules;
};

// "capabilities" and "cores" are never collected and are always written as null.
struct ProcessorInfo {
  int64_t Id = 0;
  uint32_t TotalCores = 0;
  uint32_t TotalThreads = 0;
  std::string Vendor;
  std::string Model;
};

struct CpuInfo {
  uint32_t TotalCores = 0;
  uint32_t TotalThreads = 0;
  std::optional<std::vector<ProcessorInfo>> Processors;
};

}  // namespace data
