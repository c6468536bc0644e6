#include <gtest/gtest.h>

#include <string>

#include "internal/data/pc.h"

namespace data {
namespace {

// Every kind of value the document carries: non-ASCII text, <&>, control characters,
// invalid UTF-8, integers past 2^53, two processors and no memory modules.
Pc FixtureRecord() {
  Pc pc;
  // HaveChanges and User have no member in the golden text, so setting them proves that they stay
  // out of the document.
  pc.HaveChanges = true;
  pc.Mac = "00:1A:2B:3C:4D:5E";
  pc.Ip = "192.168.1.5";
  pc.Ipv6 = "";
  pc.HostName = "pc01";
  pc.User = "display-only";
  pc.UserLogin = "CORP\\ivan";
  pc.UserName = "Иван Петров <&>";
  pc.OsType = "windows";
  pc.OsVersion = "10";
  pc.OsBuilds = "19045";
  // Each of the two invalid bytes must come out as its own U+FFFD, while 0x7f passes through
  // unescaped.
  pc.Baseboard = {"Tag\x01\x1f", "SN\t\"q\"\n", "Bad\xff\xfeUTF", "1.0", "Board\r\b\f\\\x7f"};
  pc.Memory.TotalPhysicalBytes = 0;
  pc.Memory.TotalUsableBytes = 9007199254740993;  // 2^53 + 1: not exact as a double
  // An emplaced empty list is written as []; left absent it would be null.
  pc.Memory.Modules.emplace();
  pc.Cpu.TotalCores = 8;
  pc.Cpu.TotalThreads = 16;
  pc.Cpu.Processors = {{0, 4, 8, "GenuineIntel", "Core <x> & y"},
                       {1, 4, 8, "GenuineIntel", "Процессор"}};
  // The first size is 2^64 - 1, which a signed or floating-point conversion would spoil.
  pc.Disk = {{"Samsung SSD 860", "S3Z9NB0K", 18446744073709551615u},
             {"USB Disk", "", 1000204886016}};
  return pc;
}

TEST(Marshal, WritesTheGoldenDocument) {
  const std::string want =
      R"({"mac":"00:1A:2B:3C:4D:5E","ip":"192.168.1.5","ipv6":"","host-name":"pc01",)"
      R"("user-login":"CORP\\ivan","user-name":"Иван Петров \u003c\u0026\u003e",)"
      R"("os-type":"windows","os-version":"10","os-builds":"19045",)"
      R"("baseboard":{"asset_tag":"Tag\u0001\u001f","serial_number":"SN\t\"q\"\n",)"
      "\"vendor\":\"Bad\uFFFD\uFFFDUTF\",\"version\":\"1.0\",\"product\":"
      "\"Board\\r\\b\\f\\\\\x7f\"},"
      R"("memory":{"total_physical_bytes":0,"total_usable_bytes":9007199254740993,)"
      R"("supported_page_sizes":null,"modules":[]},)"
      R"("cpu":{"total_cores":8,"total_threads":16,"processors":[)"
      R"({"id":0,"total_cores":4,"total_threads":8,"vendor":"GenuineIntel",)"
      R"("model":"Core \u003cx\u003e \u0026 y","capabilities":null,"cores":null},)"
      R"({"id":1,"total_cores":4,"total_threads":8,"vendor":"GenuineIntel",)"
      R"("model":"Процессор","capabilities":null,"cores":null}]},)"
      R"("disk":[{"model":"Samsung SSD 860","serial_number":"S3Z9NB0K",)"
      R"("size_bytes":18446744073709551615},)"
      R"({"model":"USB Disk","serial_number":"","size_bytes":1000204886016}]})";
  const base::Result<std::string> got = Marshal(FixtureRecord());
  ASSERT_TRUE(got.ok()) << got.err;
  EXPECT_EQ(got.value, want);
}

// What NewPc leaves when no hardware object could be read and disks were never listed:
// every list absent, every member still present; the disks, which the document always
// lists, as an empty list.
TEST(Marshal, WritesAbsentListsAsNullButTheDisksAsAList) {
  const std::string want =
      R"({"mac":"","ip":"","ipv6":"","host-name":"","user-login":"","user-name":"",)"
      R"("os-type":"","os-version":"","os-builds":"",)"
      R"("baseboard":{"asset_tag":"","serial_number":"","vendor":"","version":"","product":""},)"
      R"("memory":{"total_physical_bytes":0,"total_usable_bytes":0,)"
      R"("supported_page_sizes":null,"modules":null},)"
      R"("cpu":{"total_cores":0,"total_threads":0,"processors":null},"disk":[]})";
  EXPECT_EQ(Marshal(Pc{}).value, want);
  Pc noDrives;
  noDrives.Disk.emplace();
  EXPECT_NE(Marshal(noDrives).value.find(R"("disk":[]})"), std::string::npos);
}

}  // namespace
}  // namespace data
