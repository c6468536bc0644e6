#pragma once

// The hardware objects built from WMI rows: which class and property gives each value.
// The rows come from sys::WmiQuery on Windows and from fixtures in the tests.

#include <vector>

#include "internal/data/hardware.h"
#include "pkg/base/result.h"
#include "pkg/sys/wmi.h"

namespace data::wmi {

inline constexpr char kBaseboardQuery[] =
    "SELECT Manufacturer, SerialNumber, Tag, Version, Product FROM Win32_BaseBoard";
inline constexpr char kOperatingSystemQuery[] =
    "SELECT TotalVisibleMemorySize FROM Win32_OperatingSystem";
inline constexpr char kPhysicalMemoryQuery[] =
    "SELECT BankLabel, Capacity, DataWidth, Description, DeviceLocator, Manufacturer, Model, "
    "Name, PartNumber, PositionInRow, SerialNumber, Speed, Tag, TotalWidth FROM "
    "Win32_PhysicalMemory";
inline constexpr char kProcessorQuery[] =
    "SELECT Manufacturer, Name, NumberOfLogicalProcessors, NumberOfCores FROM Win32_Processor";
inline constexpr char kDiskDriveQuery[] =
    "SELECT Caption, CreationClassName, DefaultBlockSize, Description, DeviceID, Index, "
    "InterfaceType, Manufacturer, MediaType, Model, Name, Partitions, SerialNumber, Size, "
    "TotalCylinders, TotalHeads, TotalSectors, TotalTracks, TracksPerCylinder FROM "
    "Win32_DiskDrive";

// Each fails as a whole when one value cannot be read; there is no partial object.
base::Result<BaseboardInfo> BaseboardFromRows(const std::vector<sys::WmiRow>& boards);
base::Result<MemoryInfo> MemoryFromRows(const std::vector<sys::WmiRow>& operatingSystems,
                                        const std::vector<sys::WmiRow>& modules);
base::Result<CpuInfo> CpuFromRows(const std::vector<sys::WmiRow>& processors);
base::Result<std::vector<Disk>> DisksFromRows(const std::vector<sys::WmiRow>& drives);

}  // namespace data::wmi
