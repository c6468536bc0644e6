/*
 * Gathers machine facts on Linux: hardware and version facts come from files below a root
 * directory, the rest from system calls. For interfaces, getifaddrs records become plain
 * InterfaceEntry values through ToEntry, and InterfacesFromEntries then groups them by device
 * without touching the system. The account lookup is the hook behind the cached CurrentAccount of
 * the base class.
 */
#include "internal/data/os_facts_linux.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "internal/data/os_facts_linux_tree.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/outbound.h"

namespace data {
namespace {

namespace fs = std::filesystem;

// Any family other than AF_INET is read as IPv6, so callers pass masks of these two families only.
// A missing mask gives 0.
int PrefixLength(const sockaddr* mask) {
  if (mask == nullptr) return 0;
  const uint8_t* bytes;
  size_t size;
  if (mask->sa_family == AF_INET) {
    bytes = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    size = 4;
  } else {
    bytes =
        reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    size = 16;
  }
  int bits = 0;
  // Counts the set bits, which equals the prefix length for a contiguous mask: bytes 255, 255,
  // 240, 0 give 8 + 8 + 4 = 20.
  for (size_t i = 0; i < size; ++i) bits += __builtin_popcount(bytes[i]);
  return bits;
}

// One getifaddrs record as plain data. An alias label ("eth0:1") resolves to its
// device's index: the kernel drops the alias part when looking the name up.
InterfaceEntry ToEntry(const ifaddrs& a, std::map<std::string, unsigned>& indexes) {
  InterfaceEntry entry;
  entry.Name = a.ifa_name != nullptr ? a.ifa_name : "";
  // A device has one record per address, so the index is looked up once per label and reused. A
  // failed lookup is remembered too, as 0.
  auto [known, fresh] = indexes.try_emplace(entry.Name, 0);
  if (fresh) known->second = if_nametoindex(entry.Name.c_str());
  entry.Index = known->second;
  // The entry keeps the kind Other, which still makes the device appear in the grouped list, only
  // without an address from this record.
  if (a.ifa_addr == nullptr) return entry;
  if (a.ifa_addr->sa_family == AF_PACKET) {
    const auto* link = reinterpret_cast<const sockaddr_ll*>(a.ifa_addr);
    entry.Family = InterfaceEntry::Kind::Link;
    entry.Index = static_cast<unsigned>(link->sll_ifindex);
    // The stated length may exceed the array in sockaddr_ll, so the copy is capped at the array's
    // size.
    const size_t length = std::min<size_t>(link->sll_halen, sizeof link->sll_addr);
    entry.Bytes.assign(link->sll_addr, link->sll_addr + length);
  } else if (a.ifa_addr->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(a.ifa_addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    entry.Family = InterfaceEntry::Kind::Ipv4;
    entry.Bytes.assign(b, b + 4);
    entry.PrefixLength = PrefixLength(a.ifa_netmask);
  } else if (a.ifa_addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a.ifa_addr);
    const auto* b = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
    entry.Family = InterfaceEntry::Kind::Ipv6;
    entry.Bytes.assign(b, b + 16);
    entry.PrefixLength = PrefixLength(a.ifa_netmask);
  }
  return entry;
}

class LinuxOsFacts : public OsFacts {
 public:
  explicit LinuxOsFacts(std::string root) : root_(std::move(root)) {}

  base::Result<MemoryInfo> Memory() override { return linuxtree::Memory(root_); }
  base::Result<CpuInfo> Cpu() override { return linuxtree::Cpu(root_); }
  base::Result<BaseboardInfo> Baseboard() override { return linuxtree::Baseboard(root_); }
  base::Result<std::vector<Disk>> BlockStorage() override { return linuxtree::Disks(root_); }

  base::Result<std::string> HostName() override {
    // Zero-filled and passed one byte short, so the name ends in a NUL even if gethostname cuts it
    // off.
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return sys::LastOsError("host name");
    return std::string(name);
  }

  base::Result<OsVersionFacts> OsVersion() override {
    utsname uts{};
    if (uname(&uts) != 0) return sys::LastOsError("os version");
    // Only the kernel release comes from the running system here; the other version facts are read
    // below root_.
    return linuxtree::OsVersion(root_, uts.release);
  }

  base::Result<IpAddress> OutboundIpv4() override {
    base::Result<std::array<uint8_t, 4>> ip = sys::OutboundIpv4();
    if (!ip.ok()) return ip.err;
    return IpAddress{{ip.value.begin(), ip.value.end()}};
  }

  base::Result<std::vector<NetworkInterface>> Interfaces() override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return sys::LastOsError("network interfaces");
    // Frees the list on every way out. ToEntry copies names and bytes, so the entries do not point
    // into it.
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
    std::map<std::string, unsigned> indexes;
    std::vector<InterfaceEntry> entries;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      entries.push_back(ToEntry(*a, indexes));
    }
    return InterfacesFromEntries(entries);
  }

 protected:
  // CurrentAccount calls this while holding accountMu_, so an implementation must not call
  // CurrentAccount: the mutex is not recursive.
  base::Result<Account> LookupAccount() override {
    passwd entry{};
    passwd* found = nullptr;
    // The strings in entry point into this buffer, so they are copied into the Account before it
    // goes. A passwd record too large for it makes the lookup fail with ERANGE.
    std::vector<char> buffer(16384);
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr) {
      // getpwuid_r returns 0 with a null result when no entry matches, so there is no error number
      // to report.
      if (rc == 0) return base::Error::New("account: the user id has no passwd entry");
      return sys::OsError("account", static_cast<uint32_t>(rc));
    }
    const std::string gecos = entry.pw_gecos != nullptr ? entry.pw_gecos : "";
    // The full name is the text before the first comma: "Build User,Room 5" gives "Build User".
    // Without a comma, find returns npos and the whole field is taken.
    return Account{entry.pw_name, gecos.substr(0, gecos.find(','))};
  }

 private:
  fs::path root_;
};

}  // namespace

std::vector<NetworkInterface> InterfacesFromEntries(const std::vector<InterfaceEntry>& entries) {
  struct Device {
    NetworkInterface nic;
    std::vector<InterfaceAddress> ipv4;
  };
  // The map sorts its keys as text, with "#10" before "#2", so the order of appearance is kept
  // separately.
  std::vector<std::string> order;  // devices by first appearance
  std::map<std::string, Device> devices;
  for (const InterfaceEntry& e : entries) {
    // Appended, not "#" + ...: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string key = e.Index != 0 ? "#" : e.Name.substr(0, e.Name.find(':'));
    // "eth0" and "eth0:1" with index 2 both get the key "#2" and merge. The "#" keeps index keys
    // apart from a device whose label is a bare number.
    if (e.Index != 0) key += std::to_string(e.Index);
    auto [it, fresh] = devices.try_emplace(key);
    if (fresh) order.push_back(key);
    Device& device = it->second;
    switch (e.Family) {
      case InterfaceEntry::Kind::Link:
        // An all-zero address (loopback) counts as none.
        if (std::any_of(e.Bytes.begin(), e.Bytes.end(), [](uint8_t b) { return b != 0; })) {
          device.nic.HardwareAddress = e.Bytes;
        }
        break;
      case InterfaceEntry::Kind::Ipv6:
        device.nic.Addresses.push_back({IpAddress{e.Bytes}, e.PrefixLength});
        break;
      case InterfaceEntry::Kind::Ipv4:
        // Held aside until all records are read, since an IPv6 address of the same device may
        // still follow.
        device.ipv4.push_back({IpAddress{e.Bytes}, e.PrefixLength});
        break;
      case InterfaceEntry::Kind::Other:
        break;
    }
  }
  std::vector<NetworkInterface> interfaces;
  for (const std::string& key : order) {
    Device& device = devices[key];
    device.nic.Addresses.insert(device.nic.Addresses.end(), device.ipv4.begin(), device.ipv4.end());
    // Each key stands in order once, so no device is read again after its interface is moved out.
    interfaces.push_back(std::move(device.nic));
  }
  return interfaces;
}

std::unique_ptr<OsFacts> NewLinuxOsFacts(std::string root) {
  return std::make_unique<LinuxOsFacts>(std::move(root));
}

base::Result<std::unique_ptr<OsFacts>> NewSystemOsFacts() { return NewLinuxOsFacts("/"); }

}  // namespace data
