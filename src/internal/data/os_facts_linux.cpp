#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "internal/data/os_facts_linux.h"
#include "internal/data/text.h"
#include "pkg/sys/os_error.h"

namespace data {
namespace {

namespace fs = std::filesystem;

base::Error Errno(const std::string& context) {
  return sys::OsError(context, static_cast<uint32_t>(errno));
}

// The whole file, or nullopt when it cannot be read (absent, or root-only).
std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string ReadTrimmed(const fs::path& path) { return TrimSpace(ReadFile(path).value_or("")); }

// "key<sep>value" lines; the first occurrence of a key wins.
std::map<std::string, std::string> KeyValues(const std::string& text, char separator) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(separator);
    if (at == std::string::npos) continue;
    values.emplace(TrimSpace(line.substr(0, at)), TrimSpace(line.substr(at + 1)));
  }
  return values;
}

uint64_t LeadingNumber(const std::string& text) {
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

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
  for (size_t i = 0; i < size; ++i) bits += __builtin_popcount(bytes[i]);
  return bits;
}

std::optional<IpAddress> FromSockaddr(const sockaddr* address) {
  if (address == nullptr) return std::nullopt;
  if (address->sa_family == AF_INET) {
    const auto* b =
        reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    return IpAddress{{b, b + 4}};
  }
  if (address->sa_family == AF_INET6) {
    const auto* b = reinterpret_cast<const uint8_t*>(
        &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return IpAddress{{b, b + 16}};
  }
  return std::nullopt;
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// --- SMBIOS memory devices (type 17), readable by root only ---

std::string SmbiosString(const std::string& raw, uint8_t index) {
  if (index == 0 || raw.size() < 2) return "";
  size_t at = static_cast<uint8_t>(raw[1]);  // strings follow the formatted area
  for (uint8_t i = 1; at < raw.size(); ++i) {
    const size_t end = raw.find('\0', at);
    if (end == std::string::npos || end == at) return "";
    if (i == index) return raw.substr(at, end - at);
    at = end + 1;
  }
  return "";
}

// Bytes of the module, or 0 when the slot is empty or the size unknown.
int64_t SmbiosModuleSize(const std::string& raw) {
  const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(raw[i])); };
  const uint64_t size = byte(0x0C) | byte(0x0D) << 8;
  if (size == 0 || size == 0xFFFF) return 0;
  if (size == 0x7FFF && raw.size() >= 0x20 && static_cast<uint8_t>(raw[1]) >= 0x20) {
    const uint64_t mib =
        (byte(0x1C) | byte(0x1D) << 8 | byte(0x1E) << 16 | byte(0x1F) << 24) & 0x7FFFFFFF;
    return static_cast<int64_t>(mib << 20);
  }
  return static_cast<int64_t>(size & 0x8000 ? (size & 0x7FFF) << 10 : size << 20);
}

std::vector<MemoryModule> SmbiosModules(const fs::path& entries) {
  std::map<uint64_t, fs::path> devices;  // in the firmware's order
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(entries, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("17-", 0) == 0) devices[LeadingNumber(name.substr(3))] = entry.path();
  }
  std::vector<MemoryModule> modules;
  for (const auto& [index, dir] : devices) {
    const std::string raw = ReadFile(dir / "raw").value_or("");
    if (raw.size() < 0x19 || static_cast<uint8_t>(raw[1]) < 0x19) continue;
    const int64_t size = SmbiosModuleSize(raw);
    if (size == 0) continue;
    modules.push_back({SmbiosString(raw, raw[0x11]), SmbiosString(raw, raw[0x10]),
                       TrimSpace(SmbiosString(raw, raw[0x18])), size,
                       TrimSpace(SmbiosString(raw, raw[0x17]))});
  }
  return modules;
}

class LinuxOsFacts : public OsFacts {
 public:
  explicit LinuxOsFacts(std::string root) : root_(std::move(root)) {}

  base::Result<MemoryInfo> Memory() override {
    const auto meminfo = ReadFile(root_ / "proc/meminfo");
    if (!meminfo) return base::Error::New("memory: cannot read /proc/meminfo");
    MemoryInfo memory;
    memory.TotalUsableBytes =
        static_cast<int64_t>(LeadingNumber(KeyValues(*meminfo, ':')["MemTotal"]) * 1024);
    memory.Modules = SmbiosModules(root_ / "sys/firmware/dmi/entries");
    for (const MemoryModule& m : *memory.Modules) memory.TotalPhysicalBytes += m.SizeBytes;
    return memory;
  }

  base::Result<CpuInfo> Cpu() override {
    const auto cpuinfo = ReadFile(root_ / "proc/cpuinfo");
    if (!cpuinfo) return base::Error::New("cpu: cannot read /proc/cpuinfo");
    return CpuFromCpuinfo(*cpuinfo);
  }

  base::Result<BaseboardInfo> Baseboard() override {
    const fs::path dmi = root_ / "sys/class/dmi/id";
    return BaseboardInfo{ReadTrimmed(dmi / "board_asset_tag"), ReadTrimmed(dmi / "board_serial"),
                         ReadTrimmed(dmi / "board_vendor"), ReadTrimmed(dmi / "board_version"),
                         ReadTrimmed(dmi / "board_name")};
  }

  base::Result<std::vector<Disk>> BlockStorage() override {
    std::set<std::string> names;  // sorted, so the order does not depend on the directory
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / "sys/block", ec)) {
      const std::string name = entry.path().filename().string();
      // Loop and RAM devices are not drives.
      if (name.rfind("loop", 0) == 0 || name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0) {
        continue;
      }
      names.insert(name);
    }
    if (ec) return base::Error::New("block storage: cannot list /sys/block: " + ec.message());
    std::vector<Disk> disks;
    for (const std::string& name : names) {
      const fs::path dir = root_ / "sys/block" / name;
      const uint64_t sectors = LeadingNumber(ReadTrimmed(dir / "size"));
      disks.push_back({ReadTrimmed(dir / "device/model"), ReadTrimmed(dir / "device/serial"),
                       sectors * 512});  // the kernel counts 512-byte sectors
    }
    return disks;
  }

  base::Result<std::string> HostName() override {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return Errno("host name");
    return std::string(name);
  }

  base::Result<OsVersionFacts> OsVersion() override {
    utsname uts{};
    if (uname(&uts) != 0) return Errno("os version");
    OsVersionFacts os;
    os.Type = "linux";
    os.Build = uts.release;
    const auto release = ReadFile(root_ / "etc/os-release");
    const std::string versionId = release ? Unquote(KeyValues(*release, '=')["VERSION_ID"]) : "";
    os.MajorVersion = LeadingNumber(versionId.empty() ? os.Build : versionId);
    return os;
  }

  base::Result<IpAddress> OutboundIpv4() override {
    FileDescriptor udp(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (udp.get() < 0) return Errno("outbound address: socket");
    // Connecting a datagram socket sends nothing; it only picks the route and source.
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(80);
    inet_pton(AF_INET, "8.8.8.8", &remote.sin_addr);
    if (connect(udp.get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      return Errno("outbound address: connect");
    }
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (getsockname(udp.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
      return Errno("outbound address: local address");
    }
    const auto* b = reinterpret_cast<const uint8_t*>(&local.sin_addr);
    return IpAddress{{b, b + 4}};
  }

  base::Result<std::vector<NetworkInterface>> Interfaces() override {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return Errno("network interfaces");
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
    std::vector<std::string> order;  // by first appearance
    std::map<std::string, NetworkInterface> byName;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
      if (!byName.count(a->ifa_name)) order.push_back(a->ifa_name);
      NetworkInterface& nic = byName[a->ifa_name];
      if (a->ifa_addr == nullptr) continue;
      if (a->ifa_addr->sa_family == AF_PACKET) {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        const std::vector<uint8_t> mac(link->sll_addr, link->sll_addr + link->sll_halen);
        // An all-zero address (loopback) counts as none.
        if (std::any_of(mac.begin(), mac.end(), [](uint8_t b) { return b != 0; })) {
          nic.HardwareAddress = mac;
        }
      } else if (auto ip = FromSockaddr(a->ifa_addr)) {
        nic.Addresses.push_back({std::move(*ip), PrefixLength(a->ifa_netmask)});
      }
    }
    std::vector<NetworkInterface> interfaces;
    for (const std::string& name : order) interfaces.push_back(std::move(byName[name]));
    return interfaces;
  }

 protected:
  base::Result<Account> LookupAccount() override {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (found == nullptr) {
      if (rc == 0) return base::Error::New("account: the user id has no passwd entry");
      errno = rc;
      return Errno("account");
    }
    const std::string gecos = entry.pw_gecos != nullptr ? entry.pw_gecos : "";
    return Account{entry.pw_name, gecos.substr(0, gecos.find(','))};
  }

 private:
  fs::path root_;
};

}  // namespace

// Processors by "physical id"; a system that gives none (some ARM boards) counts as one.
base::Result<CpuInfo> CpuFromCpuinfo(const std::string& cpuinfo) {
  struct Package {
    std::string vendor, model;
    std::set<std::string> cores;
    uint32_t threads = 0;
  };
  std::map<uint64_t, Package> packages;
  std::istringstream blocks(cpuinfo);
  std::string block, line;
  auto flush = [&](const std::string& text) {
    auto values = KeyValues(text, ':');
    if (!values.count("processor")) return;
    Package& p = packages[LeadingNumber(values["physical id"])];
    p.vendor = values.count("vendor_id") ? values["vendor_id"] : values["CPU implementer"];
    p.model = values["model name"];
    p.cores.insert(values.count("core id") ? values["core id"] : values["processor"]);
    ++p.threads;
  };
  std::string current;
  while (std::getline(blocks, line)) {
    if (TrimSpace(line).empty()) {
      flush(current);
      current.clear();
    } else {
      current += line + "\n";
    }
  }
  flush(current);
  CpuInfo cpu;
  if (packages.empty()) return cpu;
  cpu.Processors.emplace();
  for (const auto& [id, p] : packages) {
    ProcessorInfo processor{static_cast<int64_t>(cpu.Processors->size()),
                            static_cast<uint32_t>(p.cores.size()), p.threads, p.vendor, p.model};
    cpu.TotalCores += processor.TotalCores;
    cpu.TotalThreads += processor.TotalThreads;
    cpu.Processors->push_back(std::move(processor));
  }
  return cpu;
}

std::unique_ptr<OsFacts> NewLinuxOsFacts(std::string root) {
  return std::make_unique<LinuxOsFacts>(std::move(root));
}

base::Result<std::unique_ptr<OsFacts>> NewSystemOsFacts() { return NewLinuxOsFacts("/"); }

}  // namespace data
