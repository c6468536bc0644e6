/*
 * Answers operating system queries from public fields, so code that takes an OsFacts, such as
 * NewPc, can run in a test without asking the real system. A test changes the fields it cares
 * about before the call; each override then notes its name in calls and returns a copy of its
 * field. Afterwards calls holds the queries in the order they were made.
 */
#pragma once

// OS facts from fields a test sets, with a log of the calls made.

#include <string>
#include <vector>

#include "internal/data/os_facts_platform.h"

namespace data::testing {

inline IpAddress V4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return {{a, b, c, d}}; }

// "fe80::1" style text is not parsed here; tests give the groups.
inline IpAddress V6(std::initializer_list<uint16_t> groups) {
  // Groups are split high byte first, so 0xfe80 becomes 0xfe, 0x80. The number of groups is not
  // checked; eight are needed for a 16-byte address.
  IpAddress ip;
  for (uint16_t g : groups) {
    ip.Bytes.push_back(static_cast<uint8_t>(g >> 8));
    ip.Bytes.push_back(static_cast<uint8_t>(g & 0xFF));
  }
  return ip;
}

inline InterfaceAddress Unicast(IpAddress ip, int prefix) { return {std::move(ip), prefix}; }
// The prefix length is absent here, which is not the same as a prefix of 0.
inline InterfaceAddress Anycast(IpAddress ip) { return {std::move(ip), std::nullopt}; }

class FakeOsFacts : public OsFacts {
 public:
  base::Result<MemoryInfo> memory;
  base::Result<CpuInfo> cpu;
  base::Result<BaseboardInfo> baseboard;
  base::Result<std::vector<Disk>> disks{std::vector<Disk>{}};
  base::Result<std::string> hostName{std::string("pc01")};
  base::Result<OsVersionFacts> os{OsVersionFacts{"windows", 10, "19045", {}}};
  base::Result<Account> account{Account{"PC01\\ivan", "Иван Петров"}};
  // The default interface below carries this same address; a test that changes one and still needs
  // them to match must change the other.
  base::Result<IpAddress> outbound{V4(192, 168, 1, 5)};
  base::Result<std::vector<NetworkInterface>> interfaces{std::vector<NetworkInterface>{
      {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, {Unicast(V4(192, 168, 1, 5), 24)}, {}}}};

  std::vector<std::string> calls;

  base::Result<MemoryInfo> Memory() override { return Log("Memory", memory); }
  base::Result<CpuInfo> Cpu() override { return Log("Cpu", cpu); }
  base::Result<BaseboardInfo> Baseboard() override { return Log("Baseboard", baseboard); }
  base::Result<std::vector<Disk>> BlockStorage() override { return Log("BlockStorage", disks); }
  base::Result<std::string> HostName() override { return Log("HostName", hostName); }
  base::Result<OsVersionFacts> OsVersion() override { return Log("OsVersion", os); }
  base::Result<IpAddress> OutboundIpv4() override { return Log("OutboundIpv4", outbound); }
  base::Result<std::vector<NetworkInterface>> Interfaces() override {
    return Log("Interfaces", interfaces);
  }

 protected:
  base::Result<Account> LookupAccount() override { return Log("LookupAccount", account); }

 private:
  // Returning by value keeps an answer already handed out unchanged when the test later edits the
  // field.
  template <class T>
  T Log(const char* name, const T& result) {
    calls.push_back(name);
    return result;
  }
};

}  // namespace data::testing
