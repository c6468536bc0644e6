/*
 * Tests the Linux fact readers mostly against a temporary directory tree laid out like /proc, /sys
 * and /etc. A fixture test writes its files, builds a reader on that root through Facts() and
 * compares the parsed values; small builders make the binary SCSI pages and SMBIOS entries.
 * Interface grouping needs no tree and works on hand-made address entries, whose results are
 * compared as one-line texts. The last test collects from the running system instead, so it mainly
 * checks properties that do not depend on one machine's hardware.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "internal/data/address.h"
#include "internal/data/fake_os_facts.h"
#include "internal/data/os_facts_linux.h"
#include "internal/data/pc.h"

namespace data {
namespace {

namespace fs = std::filesystem;

// A fake root with /proc, /sys and /etc, removed after each test.
class FixtureTree : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart, and the first remove_all
  // clears what a killed run with the same id may have left. The two files are a base for the
  // tests; those that need other contents replace or remove them.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("inventory-facts-" + std::to_string(getpid()));
    fs::remove_all(root_);
    Write("proc/meminfo", "MemTotal:        8192 kB\nMemFree:         100 kB\n");
    Write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  }
  void TearDown() override { fs::remove_all(root_); }

  // The path must be relative: joining root_ with an absolute path drops root_, and the write
  // would land in the real system. An existing file is replaced, and binary mode keeps the page
  // and SMBIOS bytes as they are.
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path, std::ios::binary) << text;
  }
  // The target is stored as given and resolves from the link's own directory, so "../devices" in a
  // link under sys/block leads to sys/devices inside the tree.
  void Link(const std::string& path, const std::string& target) {
    fs::create_directories((root_ / path).parent_path());
    fs::create_directory_symlink(target, root_ / path);
  }
  // Each call builds a new reader, so a test can change the files between calls without relying on
  // what a reader keeps.
  std::unique_ptr<OsFacts> Facts() const { return NewLinuxOsFacts(root_.string()); }

  fs::path root_;
};

// --- Disks ---

// A SCSI page: its code, a two-byte length, then the payload.
std::string VpdPage(uint8_t code, const std::string& payload) {
  // The length is big-endian: a 20-byte serial on page 0x80 gives the header 00 80 00 14. The
  // braces list single characters, so the leading NUL stays; a string literal would end at it.
  return std::string{'\0', static_cast<char>(code), static_cast<char>(payload.size() >> 8),
                     static_cast<char>(payload.size() & 0xFF)} +
         payload;
}

// The ATA information page, with the drive's model in IDENTIFY's byte-swapped words.
std::string AtaInformationPage(std::string model) {
  // The loop below reads a full 40 characters in pairs, so a shorter model is padded with spaces.
  // The 23 characters of "Samsung SSD 860 EVO 1TB" get 17 of them, which the reader has to trim.
  model.resize(40, ' ');
  // A 60-byte header comes before the 512 bytes of IDENTIFY data, where the model starts at byte
  // 54, that is word 27.
  std::string page(60 + 512, '\0');
  page[1] = static_cast<char>(0x89);
  for (size_t i = 0; i < 40; i += 2) {
    // Both characters of a word change places, so "Samsung " is stored as "aSsmnu g".
    page[60 + 54 + i] = model[i + 1];
    page[60 + 54 + i + 1] = model[i];
  }
  return page;
}

// Each kind of block device as the kernel shows it; only real drives may be listed.
TEST_F(FixtureTree, OnlyDrivesWithAPhysicalDeviceAreDisks) {
  // NVMe: the controller gives model and serial.
  Write("sys/block/nvme0n1/size", "976773168\n");
  Write("sys/block/nvme0n1/device/model", "Samsung SSD 970 EVO Plus 500GB          \n");
  Write("sys/block/nvme0n1/device/serial", "S4EVNF0M123456      \n");
  // This drive and sda have both a serial and an identifier, and the serial must win; sdc below
  // has the identifier alone and reports that.
  Write("sys/block/nvme0n1/wwid", "eui.0025385b71b0f2a1\n");
  // The second path of a multipath namespace.
  Write("sys/block/nvme0c1n1/size", "976773168\n");
  Write("sys/block/nvme0c1n1/device/model", "Samsung SSD 970 EVO Plus 500GB\n");
  // This path has a size and a model like a real drive, so without regard to the hidden flag the
  // same namespace would be listed twice.
  Write("sys/block/nvme0c1n1/hidden", "1\n");
  // SATA through SCSI: "ATA" vendor, a 16-byte product, the full model in the ATA page.
  Write("sys/block/sda/size", "1953525168\n");
  Write("sys/block/sda/device/vendor", "ATA     \n");
  Write("sys/block/sda/device/model", "Samsung SSD 860 \n");
  Write("sys/block/sda/device/vpd_pg80", VpdPage(0x80, "S3Z9NB0K123456X     "));
  Write("sys/block/sda/device/vpd_pg89", AtaInformationPage("Samsung SSD 860 EVO 1TB"));
  Write("sys/block/sda/device/wwid", "naa.5002538e40a1b2c3\n");
  // A SAS disk: a real vendor, the serial from the unit serial page.
  Write("sys/block/sdb/size", "2000\n");
  // Vendor and product are joined for this disk, "SEAGATE ST600MM0208", whereas the "ATA" of sda
  // must not appear in its model.
  Write("sys/block/sdb/device/vendor", "SEAGATE \n");
  Write("sys/block/sdb/device/model", "ST600MM0208     \n");
  Write("sys/block/sdb/device/vpd_pg80", VpdPage(0x80, "W0M1ABCD"));
  // USB: no serial page, only the identifier.
  Write("sys/block/sdc/size", "60063744\n");
  Write("sys/block/sdc/device/vendor", "SanDisk \n");
  Write("sys/block/sdc/device/model", "Cruzer Blade    \n");
  Write("sys/block/sdc/device/wwid", "t10.SanDisk Cruzer Blade 4C530001\n");
  // virtio: a PCI vendor number and the serial on the block device itself.
  Write("sys/block/vda/size", "41943040\n");
  // This number must not end up as the model, so the expected model of vda is empty.
  Write("sys/block/vda/device/vendor", "0x1af4\n");
  Write("sys/block/vda/serial", "vm-disk-7\n");
  // eMMC: the card's name and serial; its boot areas are not drives.
  Write("sys/block/mmcblk0/size", "30535680\n");
  Write("sys/block/mmcblk0/device/name", "DA4032\n");
  Write("sys/block/mmcblk0/device/serial", "0x1b2c3d4e\n");
  // These areas have a size and a device name just as the card has, so the presence of a device
  // directory is not enough to make something a drive.
  for (const char* area : {"mmcblk0boot0", "mmcblk0boot1", "mmcblk0rpmb"}) {
    Write(std::string("sys/block/") + area + "/size", "8192\n");
    Write(std::string("sys/block/") + area + "/device/name", "DA4032\n");
  }
  // Mappings, arrays and network devices have no device of their own.
  for (const char* name : {"dm-0", "dm-1", "md0", "nbd0", "zram0"}) {
    Write(std::string("sys/block/") + name + "/size", "1000\n");
  }
  // An optical drive has a SCSI device, but is no disk drive.
  Write("sys/block/sr0/size", "2097151\n");
  Write("sys/block/sr0/device/vendor", "HL-DT-ST\n");
  Write("sys/block/sr0/device/model", "DVDRAM GH24NSD1 \n");
  // A loop device as the kernel links it, under devices/virtual, even with a device.
  Write("sys/devices/virtual/block/loop0/size", "8\n");
  Write("sys/devices/virtual/block/loop0/device/model", "x\n");
  Link("sys/block/loop0", "../devices/virtual/block/loop0");
  // The link's name does not look like a loop device, so leaving it out has to rest on where the
  // link leads.
  Link("sys/block/lvm-like", "../devices/virtual/block/loop0");

  const auto disks = Facts()->BlockStorage();
  ASSERT_TRUE(disks.ok()) << disks.err;
  struct Want {
    std::string model, serial;
    uint64_t size;
  };
  // The expected order is that of the names, mmcblk0, nvme0n1, sda, sdb, sdc, vda, and not the
  // order in which the files were written. Sizes count 512-byte sectors: the 2000 of sdb are
  // 1024000 bytes.
  const std::vector<Want> want = {
      {"DA4032", "0x1b2c3d4e", 30535680ull * 512},
      {"Samsung SSD 970 EVO Plus 500GB", "S4EVNF0M123456", 976773168ull * 512},
      {"Samsung SSD 860 EVO 1TB", "S3Z9NB0K123456X", 1953525168ull * 512},
      {"SEAGATE ST600MM0208", "W0M1ABCD", 2000ull * 512},
      {"SanDisk Cruzer Blade", "t10.SanDisk Cruzer Blade 4C530001", 60063744ull * 512},
      {"", "vm-disk-7", 41943040ull * 512},
  };
  // This has to stop the test on a mismatch, because the loop indexes the result by the length of
  // want.
  ASSERT_EQ(disks.value.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(disks.value[i].Model, want[i].model) << i;
    EXPECT_EQ(disks.value[i].SerialNumber, want[i].serial) << i;
    EXPECT_EQ(disks.value[i].SizeBytes, want[i].size) << i;
  }
}

TEST_F(FixtureTree, AnUnlistableOrUnreadableDiskFailsTheDiskObject) {
  // A file where the directory should be: listing fails, and nothing is thrown.
  Write("sys/block", "not a directory");
  EXPECT_FALSE(Facts()->BlockStorage().ok());

  // The plain file has to go first, since no directory can be created beneath it.
  fs::remove(root_ / "sys/block");
  Write("sys/block/sda/device/model", "No Size\n");  // a drive whose size cannot be read
  // One drive that cannot be read fails the whole query, so a caller does not take a shortened
  // list for a full one.
  EXPECT_FALSE(Facts()->BlockStorage().ok());
}

// --- Memory modules from the SMBIOS type 17 entries ---

struct Module {
  uint8_t length;         // of the formatted area: 0x15 (2.1), 0x1B (2.3), 0x54 (3.x)
  uint16_t size;          // the size field as the firmware writes it
  uint32_t extended = 0;  // MiB, when size is 0x7FFF
};

// Builds an entry as its raw file holds it: the formatted area, then the strings, each ended by a
// NUL, and one more NUL to close the set. Text fields in the area hold string numbers that count
// from 1, with 0 for no text. Here 1 is the locator, 2 the bank, 3 the maker and 4 the serial.
std::string MemoryDevice(const Module& m, const std::string& locator) {
  std::string raw(m.length, '\0');
  raw[0] = 17;
  raw[1] = static_cast<char>(m.length);
  // The size is little-endian, so 16384, or 0x4000, is written as 00 40.
  raw[0x0C] = static_cast<char>(m.size & 0xFF);
  raw[0x0D] = static_cast<char>(m.size >> 8);
  raw[0x10] = 1, raw[0x11] = 2;
  std::string strings = locator + '\0' + "BANK " + locator + '\0';
  // A 0x15-byte area ends before these offsets, so setting them there would write past the string.
  // The extra spaces in both texts are there for the reader to trim.
  if (m.length >= 0x1B) {
    raw[0x17] = 3, raw[0x18] = 4;
    strings += std::string("Kingston ") + '\0' + " SN-" + locator + '\0';
  }
  // Also little-endian, four bytes from 0x1C: 65536 is written as 00 00 01 00. Shorter areas have
  // no room for the field.
  if (m.length >= 0x22) {
    for (int i = 0; i < 4; ++i) raw[0x1C + i] = static_cast<char>(m.extended >> (8 * i));
  }
  return raw + strings + '\0';
}

TEST_F(FixtureTree, MemoryModulesOfEverySmbiosGeneration) {
  struct Case {
    const char* name;
    Module module;
    int64_t bytes;
    const char* vendor;
  };
  // The size field counts MiB unless its top bit is set, which switches to KiB: 0x8000 | 512 is
  // 512 KiB, or 524288 bytes. 0x7FFF sends the reader to the extended field, where 65536 MiB makes
  // 64 GiB. 0xFFFF means a module of unknown size, which stays in the list with 0 bytes, unlike a
  // size of 0, which marks an empty slot.
  const Case cases[] = {
      {"2.1 entry, no maker texts", {0x15, 4096}, 4ll << 30, ""},
      {"2.3 entry", {0x1B, 8192}, 8ll << 30, "Kingston"},
      {"3.x entry", {0x54, 16384}, 16ll << 30, "Kingston"},
      {"64 GiB in the extended size", {0x54, 0x7FFF, 65536}, 64ll << 30, "Kingston"},
      {"KiB granularity", {0x1B, 0x8000 | 512}, 512ll << 10, "Kingston"},
      {"unknown size counts as 0", {0x1B, 0xFFFF}, 0, "Kingston"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_ / "sys/firmware");
    Write("sys/firmware/dmi/entries/17-0/raw", MemoryDevice(c.module, "DIMM_A1"));
    Write("sys/firmware/dmi/entries/17-1/raw", MemoryDevice({c.module.length, 0}, "DIMM_B1"));
    // An entry of type 16, which the reader must pass over and not take for a module.
    Write("sys/firmware/dmi/entries/16-0/raw", std::string(0x17, '\x10'));

    const auto memory = Facts()->Memory();
    ASSERT_TRUE(memory.ok()) << memory.err;
    ASSERT_TRUE(memory.value.Modules.has_value());
    ASSERT_EQ(memory.value.Modules->size(), 1u);  // the empty slot B1 is left out
    const MemoryModule& m = (*memory.value.Modules)[0];
    EXPECT_EQ(m.SizeBytes, c.bytes);
    EXPECT_EQ(m.Location, "DIMM_A1");
    EXPECT_EQ(m.Label, "BANK DIMM_A1");
    EXPECT_EQ(m.Vendor, c.vendor);
    // The 0x15-byte entry has no maker and no serial; the longer ones must give the serial without
    // its leading space.
    EXPECT_EQ(m.SerialNumber, c.vendor[0] ? "SN-DIMM_A1" : "");
    EXPECT_EQ(memory.value.TotalPhysicalBytes, c.bytes);
    // This comes from MemTotal in proc/meminfo, 8192 kB times 1024, so it is the same in each case
    // whatever the modules say.
    EXPECT_EQ(memory.value.TotalUsableBytes, 8388608);
  }
}

TEST_F(FixtureTree, ModulesAreSummedInTheFirmwaresOrder) {
  // As text "17-10" sorts before "17-2", so the entries have to be ordered by the number after the
  // dash to put DIMM_A1 first. The total is 32768 + 8192 MiB, which is 40 GiB.
  Write("sys/firmware/dmi/entries/17-10/raw", MemoryDevice({0x28, 0x7FFF, 32768}, "DIMM_C1"));
  Write("sys/firmware/dmi/entries/17-2/raw", MemoryDevice({0x28, 8192}, "DIMM_A1"));
  const auto memory = Facts()->Memory();
  ASSERT_TRUE(memory.ok()) << memory.err;
  ASSERT_EQ(memory.value.Modules->size(), 2u);
  EXPECT_EQ((*memory.value.Modules)[0].Location, "DIMM_A1");
  EXPECT_EQ((*memory.value.Modules)[1].Location, "DIMM_C1");
  EXPECT_EQ(memory.value.TotalPhysicalBytes, 40ll << 30);
}

// Tables that cannot be read say nothing about the memory fitted: no list, total 0.
TEST_F(FixtureTree, UnreadableSmbiosLeavesTheModulesAbsent) {
  // The last case keeps 16 bytes of this entry while its length byte still says 27.
  const std::string good = MemoryDevice({0x1B, 8192}, "DIMM_A1");
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no tables at all", [] {}},
      // Permissions do not stop root; a directory cannot be read as a file by anyone.
      {"a raw entry that cannot be read",
       [&] {
         Write("sys/firmware/dmi/entries/17-0/raw", good);
         // The good entry 17-0 must not be reported alone: a partial list would pass for the full
         // one and give a total that is too low.
         fs::create_directories(root_ / "sys/firmware/dmi/entries/17-1/raw");
       }},
      {"an entry shorter than its own length byte",
       [&] { Write("sys/firmware/dmi/entries/17-0/raw", good.substr(0, 0x10)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the directory left at 17-1 by the second case would make the third one pass for
    // the wrong reason.
    fs::remove_all(root_ / "sys/firmware");
    c.arrange();
    const auto memory = Facts()->Memory();
    ASSERT_TRUE(memory.ok()) << memory.err;
    EXPECT_FALSE(memory.value.Modules.has_value());
    EXPECT_EQ(memory.value.TotalPhysicalBytes, 0);
    EXPECT_EQ(memory.value.TotalUsableBytes, 8388608);
  }

  // The absent list has to reach the JSON as null and not as an empty array, so that "unknown"
  // stays distinct from "no modules".
  Pc pc;
  pc.Memory = Facts()->Memory().value;
  const auto doc = nlohmann::json::parse(Marshal(pc).value);
  EXPECT_TRUE(doc["memory"]["modules"].is_null());
  EXPECT_EQ(doc["memory"]["total_physical_bytes"], 0);
}

// --- The rest of the tree ---

TEST_F(FixtureTree, ProcessorsAndBaseboard) {
  // Four threads on two packages: cpu / 2 gives the physical ids 0, 0, 1, 1, and all four have
  // core id 0. Cores must therefore be counted by the pair of both ids, (0, 0) and (1, 0), which
  // makes 2; the core id alone would give 1.
  std::string cpuinfo;
  for (int cpu = 0; cpu < 4; ++cpu) {
    cpuinfo += "processor\t: " + std::to_string(cpu) +
               "\nvendor_id\t: GenuineIntel\nmodel name\t: Xeon <E5>\nphysical id\t: " +
               std::to_string(cpu / 2) + "\ncore id\t\t: 0\n\n";
  }
  Write("proc/cpuinfo", cpuinfo);
  Write("sys/class/dmi/id/board_vendor", "ASUSTeK\n");
  Write("sys/class/dmi/id/board_name", "PRIME B450M-A\n");
  Write("sys/class/dmi/id/board_version", "Rev 1.xx\n");

  const auto cpu = Facts()->Cpu();
  ASSERT_TRUE(cpu.ok()) << cpu.err;
  ASSERT_EQ(cpu.value.Processors->size(), 2u);
  EXPECT_EQ(cpu.value.TotalCores, 2u);
  EXPECT_EQ(cpu.value.TotalThreads, 4u);
  EXPECT_EQ((*cpu.value.Processors)[1].Id, 1);
  EXPECT_EQ((*cpu.value.Processors)[1].Model, "Xeon <E5>");

  const auto board = Facts()->Baseboard();
  EXPECT_EQ(board.value.Vendor, "ASUSTeK");
  EXPECT_EQ(board.value.Product, "PRIME B450M-A");
  EXPECT_EQ(board.value.SerialNumber, "");  // root's file, absent here: empty
}

TEST_F(FixtureTree, OsReleaseGivesTheMajorVersion) {
  struct Case {
    const char* name;
    const char* etc;  // nullptr: absent
    const char* usrLib;
    bool ok;
    uint64_t major;
  };
  // With both files present the one in etc wins, 12 over 11. The value may stand in double or
  // single quotes, and the part before the dot is the major version, so '22.04' gives 22.
  const Case cases[] = {
      {"the distribution's file", "VERSION_ID=\"12\"\n", "VERSION_ID=11\n", true, 12},
      {"the vendor's copy", nullptr, "ID=ubuntu\nVERSION_ID='22.04'\n", true, 22},
      {"no os-release at all", nullptr, nullptr, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp has already written etc/os-release, which would otherwise answer for the rows where
    // etc is nullptr.
    fs::remove_all(root_ / "etc");
    fs::remove_all(root_ / "usr");
    if (c.etc) Write("etc/os-release", c.etc);
    if (c.usrLib) Write("usr/lib/os-release", c.usrLib);
    const auto os = Facts()->OsVersion();
    ASSERT_EQ(os.ok(), c.ok) << os.err;
    if (!c.ok) continue;
    EXPECT_EQ(os.value.Type, "linux");
    EXPECT_EQ(os.value.MajorVersion, c.major);
    EXPECT_FALSE(os.value.Build.empty());  // the kernel release
  }
}

TEST_F(FixtureTree, AMissingProcFileFailsItsObjectOnly) {
  // This directory is not created, so each file the reader looks for is missing. Baseboard still
  // succeeds because its texts may be absent, as the missing serial number in
  // ProcessorsAndBaseboard shows.
  const auto facts = NewLinuxOsFacts((root_ / "nothing").string());
  EXPECT_FALSE(facts->Memory().ok());
  EXPECT_FALSE(facts->Cpu().ok());
  EXPECT_FALSE(facts->BlockStorage().ok());
  EXPECT_TRUE(facts->Baseboard().ok());
}

TEST_F(FixtureTree, MachineId) {
  struct Case {
    const char* name;
    const char* etc;
    const char* dbus;
    std::string want;  // empty: an error
  };
  const Case cases[] = {
      {"systemd's file", "4c4c4544004a\n", "ffff\n", "4c4c4544004a"},
      {"D-Bus's file when systemd's is absent", nullptr, "0123abcd\n", "0123abcd"},
      {"an empty file is no identifier", "\n", nullptr, ""},
      {"none at all", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directories go before each row, or a file from the row before could supply an
    // identifier where none is expected.
    fs::remove_all(root_ / "etc");
    fs::remove_all(root_ / "var");
    if (c.etc) Write("etc/machine-id", c.etc);
    if (c.dbus) Write("var/lib/dbus/machine-id", c.dbus);
    const auto id = ReadMachineId(root_.string());
    EXPECT_EQ(id.ok(), !c.want.empty()) << id.err;
    // This is checked for the failing rows too: an error must leave the value empty.
    EXPECT_EQ(id.value, c.want);
  }
}

// --- Interfaces from the address list ---

using Kind = InterfaceEntry::Kind;

// A link entry carries the hardware address in the field where the IP entries hold their address
// bytes, and 0 as the prefix it does not have.
InterfaceEntry LinkEntry(const char* name, unsigned index, std::vector<uint8_t> mac) {
  return {name, index, Kind::Link, std::move(mac), 0};
}
InterfaceEntry V4Entry(const char* name, unsigned index, std::vector<uint8_t> ip, int prefix) {
  return {name, index, Kind::Ipv4, std::move(ip), prefix};
}
InterfaceEntry V6Entry(const char* name, unsigned index, const IpAddress& ip, int prefix) {
  return {name, index, Kind::Ipv6, ip.Bytes, prefix};
}

// Puts an interface on one line, so that a case can compare address order, prefixes and hardware
// address as plain strings. A device without a hardware address starts with " |", and a missing
// prefix length would show as -1.
std::string Describe(const NetworkInterface& nic) {
  std::string text = FormatHardwareAddress(nic.HardwareAddress) + " |";
  for (const InterfaceAddress& a : nic.Addresses) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on " " + ...
    text += ' ';
    text += FormatIp(a.Address);
    text += '/';
    text += std::to_string(a.PrefixLength.value_or(-1));
  }
  return text;
}

TEST(InterfacesFromEntries, GroupsByDeviceWithIpv6First) {
  const std::vector<uint8_t> mac = {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e};
  const auto fd00 = testing::V6({0xfd00, 0, 0, 0, 0, 0, 0, 2});
  const auto fe80 = testing::V6({0xfe80, 0, 0, 0, 0, 0, 0, 1});
  struct Case {
    const char* name;
    std::vector<InterfaceEntry> entries;  // in glibc's order: links, IPv4, then IPv6
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"IPv6 before IPv4, each in the system's order",
       {LinkEntry("eth0", 2, mac), V4Entry("eth0", 2, {192, 168, 1, 5}, 24),
        V4Entry("eth0", 2, {10, 0, 0, 2}, 8), V6Entry("eth0", 2, fd00, 64),
        V6Entry("eth0", 2, fe80, 64)},
       {"02:1a:2b:3c:4d:5e | fd00::2/64 fe80::1/64 192.168.1.5/24 10.0.0.2/8"}},
      {"a labelled alias belongs to its device",
       {LinkEntry("eth0", 2, mac), V4Entry("eth0", 2, {192, 168, 1, 5}, 24),
        V4Entry("eth0:1", 2, {192, 168, 1, 6}, 24)},
       {"02:1a:2b:3c:4d:5e | 192.168.1.5/24 192.168.1.6/24"}},
      {"an alias whose index is unknown goes by its label",
       {LinkEntry("eth0", 0, mac), V4Entry("eth0:9", 0, {10, 1, 1, 1}, 8)},
       {"02:1a:2b:3c:4d:5e | 10.1.1.1/8"}},
      {"devices in the order they first appear; loopback has no hardware address",
       {LinkEntry("lo", 1, {0, 0, 0, 0, 0, 0}), LinkEntry("eth0", 2, mac),
        V4Entry("lo", 1, {127, 0, 0, 1}, 8), V4Entry("eth0", 2, {192, 168, 1, 5}, 24),
        V6Entry("lo", 1, testing::V6({0, 0, 0, 0, 0, 0, 0, 1}), 128)},
       {" | ::1/128 127.0.0.1/8", "02:1a:2b:3c:4d:5e | 192.168.1.5/24"}},
      {"a device without addresses, and an entry of another family",
       {LinkEntry("wlan0", 3, mac), {"wlan0", 3, Kind::Other, {}, 0}},
       {"02:1a:2b:3c:4d:5e |"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    for (const NetworkInterface& nic : InterfacesFromEntries(c.entries)) {
      got.push_back(Describe(nic));
    }
    EXPECT_EQ(got, c.want);
  }
}

// The point of the order: the record's second address is then the interface's IPv6.
TEST(InterfacesFromEntries, TheRecordGetsTheIpv6BesideTheOutboundIpv4) {
  testing::FakeOsFacts facts;
  facts.interfaces = InterfacesFromEntries(
      {LinkEntry("eth0", 2, {0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
       V4Entry("eth0", 2, {192, 168, 1, 5}, 24),
       V6Entry("eth0", 2, testing::V6({0xfd00, 0, 0, 0, 0, 0, 0, 0xab}), 64)});
  const auto pc = NewPc(facts);
  ASSERT_TRUE(pc.ok()) << pc.err;
  // The record holds both texts in upper case, while the formatting functions give lower case.
  EXPECT_EQ(pc.value.Mac, "02:1A:2B:3C:4D:5E");
  EXPECT_EQ(pc.value.Ipv6, "FD00::AB");
}

// --- This machine ---

TEST(LinuxFacts, CollectARecordFromThisSystem) {
  // This needs a host where NewPc succeeds and finds an IP address, a host name and a login.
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
  // An empty list passes, as a host may have no physical drive, but a drive that is listed must
  // have a size.
  for (const Disk& disk : *pc.value.Disk) EXPECT_GT(disk.SizeBytes, 0u);
  // The kernel lets root alone read the raw SMBIOS entries, so the list may be absent in an
  // ordinary run; the total must then be 0.
  if (!pc.value.Memory.Modules) {
    EXPECT_EQ(pc.value.Memory.TotalPhysicalBytes, 0);
  }
  const auto doc = nlohmann::ordered_json::parse(Marshal(pc.value).value);
  // Counting the top-level keys makes the test fail when a field is added to the record or lost
  // from it.
  EXPECT_EQ(doc.size(), 13u);
  EXPECT_TRUE(doc["cpu"]["processors"].is_array());
  EXPECT_GT(doc["memory"]["total_usable_bytes"].get<int64_t>(), 0);
}

}  // namespace
}  // namespace data
