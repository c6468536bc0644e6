#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "internal/data/os_facts_linux.h"
#include "internal/data/pc.h"

namespace data {
namespace {

namespace fs = std::filesystem;

// A small /proc, /sys and /etc of a two-socket machine with two memory slots, one empty.
class FixtureTree : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("inventory-facts-" + std::to_string(getpid()));
    fs::remove_all(root_);
    Write("proc/meminfo", "MemTotal:        8192 kB\nMemFree:         100 kB\n");
    std::string cpuinfo;
    for (int cpu = 0; cpu < 4; ++cpu) {
      cpuinfo += "processor\t: " + std::to_string(cpu) +
                 "\nvendor_id\t: GenuineIntel\nmodel name\t: Xeon <E5>\nphysical id\t: " +
                 std::to_string(cpu / 2) + "\ncore id\t\t: 0\n\n";
    }
    Write("proc/cpuinfo", cpuinfo);
    Write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    Write("sys/class/dmi/id/board_vendor", "ASUSTeK\n");
    Write("sys/class/dmi/id/board_name", "PRIME B450M-A\n");
    Write("sys/class/dmi/id/board_version", "Rev 1.xx\n");
    Write("sys/block/sda/size", "1953525168\n");
    Write("sys/block/sda/device/model", "WDC WD10EZEX    \n");
    Write("sys/block/sda/device/serial", " WD-1234\n");
    Write("sys/block/nvme0n1/size", "976773168\n");
    Write("sys/block/nvme0n1/device/model", "Samsung SSD 970\n");
    Write("sys/block/loop0/size", "8\n");
    Write("sys/firmware/dmi/entries/17-0/raw", MemoryDevice(8192, "DIMM_A1", "BANK 0", "Kingston"));
    Write("sys/firmware/dmi/entries/17-1/raw", MemoryDevice(0, "DIMM_B1", "BANK 1", ""));
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
  }

  // An SMBIOS type 17 structure of 0x28 bytes, size in MiB, then its strings.
  static std::string MemoryDevice(uint16_t mib, const std::string& locator, const std::string& bank,
                                  const std::string& vendor) {
    std::string raw(0x28, '\0');
    raw[0] = 17;
    raw[1] = 0x28;
    raw[0x0C] = static_cast<char>(mib & 0xFF);
    raw[0x0D] = static_cast<char>(mib >> 8);
    raw[0x10] = 1, raw[0x11] = 2, raw[0x17] = 3, raw[0x18] = 4;
    return raw + locator + '\0' + bank + '\0' + (vendor.empty() ? " " : vendor) + '\0' + "SN-" +
           locator + '\0' + '\0';
  }

  fs::path root_;
};

TEST_F(FixtureTree, ReadsTheHardwareObjects) {
  const auto facts = NewLinuxOsFacts(root_.string());
  const auto memory = facts->Memory();
  ASSERT_TRUE(memory.ok()) << memory.err;
  EXPECT_EQ(memory.value.TotalUsableBytes, 8388608);
  ASSERT_EQ(memory.value.Modules->size(), 1u);  // the empty slot is left out
  EXPECT_EQ((*memory.value.Modules)[0].Location, "DIMM_A1");
  EXPECT_EQ((*memory.value.Modules)[0].Label, "BANK 0");
  EXPECT_EQ((*memory.value.Modules)[0].Vendor, "Kingston");
  EXPECT_EQ((*memory.value.Modules)[0].SerialNumber, "SN-DIMM_A1");
  EXPECT_EQ(memory.value.TotalPhysicalBytes, 8589934592);

  const auto cpu = facts->Cpu();
  ASSERT_TRUE(cpu.ok()) << cpu.err;
  ASSERT_EQ(cpu.value.Processors->size(), 2u);
  EXPECT_EQ(cpu.value.TotalCores, 2u);
  EXPECT_EQ(cpu.value.TotalThreads, 4u);
  EXPECT_EQ((*cpu.value.Processors)[1].Id, 1);
  EXPECT_EQ((*cpu.value.Processors)[1].Model, "Xeon <E5>");

  const auto board = facts->Baseboard();
  EXPECT_EQ(board.value.Vendor, "ASUSTeK");
  EXPECT_EQ(board.value.Product, "PRIME B450M-A");
  EXPECT_EQ(board.value.SerialNumber, "");  // unreadable without root: empty

  const auto disks = facts->BlockStorage();
  ASSERT_TRUE(disks.ok()) << disks.err;
  ASSERT_EQ(disks.value.size(), 2u);  // loop devices are not drives
  EXPECT_EQ(disks.value[0].Model, "Samsung SSD 970");
  EXPECT_EQ(disks.value[0].SizeBytes, 976773168ull * 512);
  EXPECT_EQ(disks.value[1].Model, "WDC WD10EZEX");
  EXPECT_EQ(disks.value[1].SerialNumber, "WD-1234");

  const auto os = facts->OsVersion();
  ASSERT_TRUE(os.ok()) << os.err;
  EXPECT_EQ(os.value.Type, "linux");
  EXPECT_EQ(os.value.MajorVersion, 12u);
  EXPECT_FALSE(os.value.Build.empty());
}

TEST_F(FixtureTree, MissingProcFilesFailTheirObjects) {
  const auto facts = NewLinuxOsFacts((root_ / "nothing").string());
  EXPECT_FALSE(facts->Memory().ok());
  EXPECT_FALSE(facts->Cpu().ok());
  EXPECT_FALSE(facts->BlockStorage().ok());
  EXPECT_TRUE(facts->Baseboard().ok());
}

TEST(LinuxFacts, CollectARecordFromThisSystem) {
  auto facts = NewSystemOsFacts();
  ASSERT_TRUE(facts.ok()) << facts.err;
  const base::Result<Pc> pc = NewPc(*facts.value);
  ASSERT_TRUE(pc.ok()) << pc.err;
  EXPECT_EQ(pc.value.OsType, "linux");
  EXPECT_FALSE(pc.value.HostName.empty());
  EXPECT_FALSE(pc.value.UserLogin.empty());
  EXPECT_EQ(pc.value.User, pc.value.UserLogin);
  EXPECT_FALSE(pc.value.Ip.empty());
  ASSERT_TRUE(pc.value.Disk.has_value());
  const auto doc = nlohmann::ordered_json::parse(Marshal(pc.value).value);
  EXPECT_EQ(doc.size(), 13u);
  EXPECT_TRUE(doc["cpu"]["processors"].is_array());
  EXPECT_GT(doc["memory"]["total_usable_bytes"].get<int64_t>(), 0);
}

}  // namespace
}  // namespace data
