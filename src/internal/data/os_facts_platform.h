#pragma once

// The inventory's platform contract: what it needs to know about the system, as facts
// rather than system calls, so that the collection rules can be tested with fixtures.
// Implemented in os_facts_windows.cpp and os_facts_linux.cpp; NewSystemOsFacts gives the
// one for this platform.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/data/hardware.h"
#include "pkg/base/result.h"

namespace data {

struct OsVersionFacts {
  std::string Type;  // "windows"
  uint64_t MajorVersion = 0;
  // The build as stored. When it cannot be read, BuildError says why; the major version
  // is still good.
  std::string Build;
  base::Error BuildError;
};

struct Account {
  std::string Login;        // domain\name
  std::string DisplayName;  // may be empty
};

struct IpAddress {
  // 4 bytes for IPv4, 16 for IPv6, in network order.
  std::vector<uint8_t> Bytes;
};

struct InterfaceAddress {
  IpAddress Address;
  // Unicast addresses carry their on-link prefix length; anycast addresses have none.
  std::optional<int> PrefixLength;
};

struct NetworkInterface {
  std::vector<uint8_t> HardwareAddress;  // empty when the interface has none
  // Unicast addresses in the system's order, then anycast addresses.
  std::vector<InterfaceAddress> Addresses;
  base::Error AddressesError;  // set when this interface's addresses could not be read
};

class OsFacts {
 public:
  virtual ~OsFacts() = default;

  virtual base::Result<MemoryInfo> Memory() = 0;
  virtual base::Result<CpuInfo> Cpu() = 0;
  virtual base::Result<BaseboardInfo> Baseboard() = 0;
  virtual base::Result<std::vector<Disk>> BlockStorage() = 0;
  virtual base::Result<std::string> HostName() = 0;
  // Fails when the version key or the major version cannot be read.
  virtual base::Result<OsVersionFacts> OsVersion() = 0;
  // The local IPv4 address the system would use towards the public internet.
  virtual base::Result<IpAddress> OutboundIpv4() = 0;
  virtual base::Result<std::vector<NetworkInterface>> Interfaces() = 0;

  // The account this process runs as. Looked up until a lookup succeeds (a directory
  // unreachable at logon comes back); every call after that returns that result again.
  base::Result<Account> CurrentAccount();

 protected:
  virtual base::Result<Account> LookupAccount() = 0;

 private:
  std::mutex accountMu_;
  std::optional<Account> account_;
};

// The facts of the platform this program runs on.
base::Result<std::unique_ptr<OsFacts>> NewSystemOsFacts();

}  // namespace data
