/*
 * Turns hand-made WMI rows into CPU, memory, baseboard and disk records, so the conversion rules
 * are tested without running a query. A row is a list of named values, and a property that is
 * absent reads as empty where the tests leave one out. The first tests fix how rows are counted,
 * summed, trimmed and chosen. The last one shows that a value of the wrong kind gives an error
 * without partial results, even when an earlier row was good.
 */
#include "internal/data/wmi_hardware.h"

#include <gtest/gtest.h>

namespace data::wmi {
namespace {

using sys::WmiRow;
using sys::WmiValue;

// Builds one processor row with the four properties the CPU tests rely on.
WmiRow Processor(const char* vendor, const char* name, int64_t cores, int64_t threads) {
  return {{"Manufacturer", WmiValue::String(vendor)},
          {"Name", WmiValue::String(name)},
          {"NumberOfCores", WmiValue::Unsigned(cores)},
          {"NumberOfLogicalProcessors", WmiValue::Unsigned(threads)}};
}

TEST(CpuFromRows, NumbersProcessorsAndSumsTheirCounts) {
  const auto cpu = CpuFromRows(
      {Processor("GenuineIntel", "Xeon", 4, 8), Processor("GenuineIntel", "Xeon", 4, 8)});
  ASSERT_TRUE(cpu.ok()) << cpu.err;
  // The totals are sums over the rows, 4 + 4 cores and 8 + 8 threads, while Id is the position of
  // the row, counted from 0.
  EXPECT_EQ(cpu.value.TotalCores, 8u);
  EXPECT_EQ(cpu.value.TotalThreads, 16u);
  ASSERT_TRUE(cpu.value.Processors.has_value());
  ASSERT_EQ(cpu.value.Processors->size(), 2u);
  EXPECT_EQ((*cpu.value.Processors)[0].Id, 0);
  EXPECT_EQ((*cpu.value.Processors)[1].Id, 1);
  EXPECT_EQ((*cpu.value.Processors)[1].Model, "Xeon");
  EXPECT_EQ((*cpu.value.Processors)[1].TotalThreads, 8u);
}

TEST(CpuFromRows, NoRowsLeavesProcessorsAbsent) {
  const auto cpu = CpuFromRows({});
  ASSERT_TRUE(cpu.ok());
  // No rows gives an absent list, not an empty one. The memory modules below behave the other way:
  // their list is present and empty.
  EXPECT_FALSE(cpu.value.Processors.has_value());
  EXPECT_EQ(cpu.value.TotalCores, 0u);
}

TEST(MemoryFromRows, CountsKibibytesAndModules) {
  // The size is given as text and counts kibibytes: "8192" becomes 8192 * 1024 = 8388608 bytes.
  const std::vector<WmiRow> os = {{{"TotalVisibleMemorySize", WmiValue::String("8192")}}};
  const auto none = MemoryFromRows(os, {});
  ASSERT_TRUE(none.ok()) << none.err;
  EXPECT_EQ(none.value.TotalUsableBytes, 8388608);
  // Physical memory is summed from the modules and usable memory comes from the operating system
  // row, so with no modules only the first is 0.
  EXPECT_EQ(none.value.TotalPhysicalBytes, 0);
  ASSERT_TRUE(none.value.Modules.has_value());
  EXPECT_TRUE(none.value.Modules->empty());
  EXPECT_FALSE(none.value.SupportedPageSizes.has_value());

  // Wine leaves Manufacturer out of the rows: it reads as empty.
  const std::vector<WmiRow> modules = {{{"BankLabel", WmiValue::String("BANK 0")},
                                        {"Capacity", WmiValue::String("17179869184")},
                                        {"DeviceLocator", WmiValue::String("DIMM 0")},
                                        {"SerialNumber", WmiValue::Null()}},
                                       {{"BankLabel", WmiValue::String("BANK 1")},
                                        {"Capacity", WmiValue::String("8589934592")},
                                        {"DeviceLocator", WmiValue::String("DIMM 1")},
                                        {"SerialNumber", WmiValue::String("1234")},
                                        {"Manufacturer", WmiValue::String("Kingston")}}};
  const auto two = MemoryFromRows(os, modules);
  ASSERT_TRUE(two.ok()) << two.err;
  // 17179869184 + 8589934592, the capacities of the two modules, which are already in bytes.
  EXPECT_EQ(two.value.TotalPhysicalBytes, 25769803776);
  ASSERT_EQ(two.value.Modules->size(), 2u);
  const MemoryModule& first = (*two.value.Modules)[0];
  EXPECT_EQ(first.Label, "BANK 0");
  EXPECT_EQ(first.Location, "DIMM 0");
  // A null value reads as empty text, just like a property missing from the row.
  EXPECT_EQ(first.SerialNumber, "");
  EXPECT_EQ(first.SizeBytes, 17179869184);
  EXPECT_EQ(first.Vendor, "");
  EXPECT_EQ((*two.value.Modules)[1].Vendor, "Kingston");
}

TEST(BaseboardFromRows, UsesTheFirstRowOrEmptyValues) {
  const auto empty = BaseboardFromRows({});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value.AssetTag + empty.value.SerialNumber + empty.value.Vendor +
                empty.value.Version + empty.value.Product,
            "");
  // The second row has a Tag of its own, so a converter that took the last row or merged the rows
  // would fail the check on AssetTag.
  const auto board = BaseboardFromRows({{{"Tag", WmiValue::String("Base Board")},
                                         {"SerialNumber", WmiValue::String(" SN ")},
                                         {"Manufacturer", WmiValue::String("ASUS")},
                                         {"Version", WmiValue::String("1.0")},
                                         {"Product", WmiValue::String("P8")}},
                                        {{"Tag", WmiValue::String("second")}}});
  ASSERT_TRUE(board.ok());
  EXPECT_EQ(board.value.AssetTag, "Base Board");
  EXPECT_EQ(board.value.SerialNumber, " SN ");  // not trimmed
  EXPECT_EQ(board.value.Vendor, "ASUS");
  EXPECT_EQ(board.value.Product, "P8");
}

TEST(DisksFromRows, TrimsCaptionAndSerialAndIgnoresModel) {
  // The caption ends in a no-break space and a line feed, so trimming ASCII blanks alone would not
  // be enough.
  const auto disks = DisksFromRows({{{"Caption", WmiValue::String(" \tSamsung SSD 860\u00A0\n")},
                                     {"Model", WmiValue::String("never used")},
                                     {"SerialNumber", WmiValue::String("  S3Z9  ")},
                                     {"Size", WmiValue::String("18446744073709551615")}},
                                    {{"Model", WmiValue::String("Wine Disk Drive")},
                                     {"Size", WmiValue::String("82252800000")}}});
  ASSERT_TRUE(disks.ok()) << disks.err;
  ASSERT_EQ(disks.value.size(), 2u);
  EXPECT_EQ(disks.value[0].Model, "Samsung SSD 860");
  EXPECT_EQ(disks.value[0].SerialNumber, "S3Z9");
  // This is the largest unsigned 64-bit value, which a signed size could not hold.
  EXPECT_EQ(disks.value[0].SizeBytes, 18446744073709551615u);
  EXPECT_EQ(disks.value[1].Model, "");  // no Caption in the row (Wine)
  EXPECT_EQ(disks.value[1].SizeBytes, 82252800000u);
}

// One unreadable value fails the whole object; nothing partial comes back.
TEST(FromRows, AnUnconvertibleValueFailsTheObject) {
  WmiValue array;
  array.kind = WmiValue::Kind::Other;
  array.variantType = 0x2008;
  // The bad value sits in the second row, so the absent list shows that the good first row is
  // dropped too.
  const auto cpu = CpuFromRows({Processor("A", "B", 1, 1), {{"NumberOfCores", array}}});
  EXPECT_FALSE(cpu.ok());
  EXPECT_FALSE(cpu.value.Processors.has_value());
  EXPECT_NE(cpu.err.message().find("NumberOfCores"), std::string::npos) << cpu.err;

  // The operating system row is readable here, yet "8 GB" in a module is not a plain number and
  // fails the whole memory record.
  const auto memory = MemoryFromRows({{{"TotalVisibleMemorySize", WmiValue::String("8192")}}},
                                     {{{"Capacity", WmiValue::String("8 GB")}}});
  EXPECT_FALSE(memory.ok());
  EXPECT_FALSE(memory.value.Modules.has_value());
  EXPECT_FALSE(MemoryFromRows({{{"TotalVisibleMemorySize", WmiValue::Signed(-1)}}}, {}).ok());
  // Conversion goes one way: text with digits is accepted for a number, but a number is not
  // accepted for a text property.
  EXPECT_FALSE(BaseboardFromRows({{{"Product", WmiValue::Signed(3)}}}).ok());
  // A good size comes first and a negative one second, and the disk already read must not be
  // returned.
  const auto disks =
      DisksFromRows({{{"Size", WmiValue::String("12")}}, {{"Size", WmiValue::String("-1")}}});
  EXPECT_FALSE(disks.ok());
  EXPECT_TRUE(disks.value.empty());
}

}  // namespace
}  // namespace data::wmi
