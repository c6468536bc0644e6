#pragma once

// Pieces of the Linux facts that the tests reach directly.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/data/os_facts_platform.h"

namespace data {

// Facts that read /proc, /sys and /etc below root ("/" for the running system; a fixture
// tree in the tests). Host name, account, addresses and interfaces always come from
// the running system.
std::unique_ptr<OsFacts> NewLinuxOsFacts(std::string root);

// The processors of /proc/cpuinfo, one per "physical id".
base::Result<CpuInfo> CpuFromCpuinfo(const std::string& cpuinfo);

// The machine identifier below root: etc/machine-id, else var/lib/dbus/machine-id.
base::Result<std::string> ReadMachineId(const std::string& root);

// One record of the system's interface address list, as plain data.
struct InterfaceEntry {
  enum class Kind { Link, Ipv4, Ipv6, Other };
  std::string Name;    // the label; an IPv4 alias has its own ("eth0:1")
  unsigned Index = 0;  // the device's index, shared by its aliases; 0 when unknown
  Kind Family = Kind::Other;
  std::vector<uint8_t> Bytes;  // the hardware address of a Link entry, else the address
  int PrefixLength = 0;
};

// Groups the records by device (its index; by label without the alias part when the
// index is unknown), in the order devices first appear. Each device lists its IPv6
// addresses before its IPv4 ones, each family in the system's order, so that an IPv4
// match sits behind an IPv6 address. An all-zero hardware address counts as none.
std::vector<NetworkInterface> InterfacesFromEntries(const std::vector<InterfaceEntry>& entries);

}  // namespace data
