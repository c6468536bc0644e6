// Order matters: winsock2.h before windows.h, windows.h before the rest.
#include <winsock2.h>

#include <windows.h>

#define SECURITY_WIN32
#include <iphlpapi.h>
#include <lm.h>
#include <security.h>
#include <ws2tcpip.h>

#include <cstring>

#include "internal/data/os_facts_windows.h"
#include "internal/data/wmi_hardware.h"
#include "pkg/sys/handle_windows.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/outbound.h"
#include "pkg/sys/registry.h"
#include "pkg/sys/utf.h"
#include "pkg/sys/wmi.h"

namespace data {
namespace {

base::Result<std::vector<sys::WmiRow>> Query(const char* wql) { return sys::WmiQuery(wql); }

// --- account ---

base::Result<std::vector<uint8_t>> TokenUser() {
  // Holds the token only for this call; what leaves the function is a plain byte copy of the user
  // information.
  sys::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
    return sys::LastOsError("account: opening the process token");
  }
  DWORD size = 0;
  // Asked with no buffer, the call fails on purpose and leaves the needed byte count in size. The
  // :: is needed because the plain name would mean this function, not the Windows enumerator.
  GetTokenInformation(token.get(), ::TokenUser, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), ::TokenUser, buffer.data(), size, &size)) {
    return sys::LastOsError("account: reading the token user");
  }
  // The block starts with a TOKEN_USER whose Sid pointer points further into the same block. The
  // bytes must therefore stay where they are, and stay alive, for as long as the SID is used.
  return buffer;
}

// Fills in Login only; LookupAccount adds the display name afterwards.
base::Result<Account> LoginOf(PSID sid) {
  DWORD nameLength = 0, domainLength = 0;
  SID_NAME_USE use;
  // The sizing call counts the terminating nulls, the successful second call does not. For
  // CORP\ann it gives 5 and 4, then 4 and 3, so the resizes below cut off the nulls that would
  // otherwise end up inside the login.
  LookupAccountSidW(nullptr, sid, nullptr, &nameLength, nullptr, &domainLength, &use);
  std::wstring name(nameLength, L'\0'), domain(domainLength, L'\0');
  if (nameLength == 0 || !LookupAccountSidW(nullptr, sid, name.data(), &nameLength, domain.data(),
                                            &domainLength, &use)) {
    return sys::LastOsError("account: looking up the token's account");
  }
  name.resize(nameLength);
  domain.resize(domainLength);
  Account account;
  account.Login = sys::ToUtf8(domain) + "\\" + sys::ToUtf8(name);
  return account;
}

// A failed query counts as not joined, which makes DisplayName skip the directory and ask the
// computer named in the login.
bool IsDomainJoined() {
  sys::NetApiBuffer<wchar_t> domain;
  NETSETUP_JOIN_STATUS status = NetSetupUnknownStatus;
  if (NetGetJoinInformation(nullptr, domain.put(), &status) != NERR_Success) return false;
  return status == NetSetupDomainName;
}

// On false, out is left untouched, so the caller can go on to its next source.
bool DirectoryDisplayName(const std::wstring& login, std::wstring* out) {
  ULONG size = 0;
  TranslateNameW(login.c_str(), NameSamCompatible, NameDisplay, nullptr, &size);
  if (size == 0) return false;
  std::wstring name(size, L'\0');
  if (!TranslateNameW(login.c_str(), NameSamCompatible, NameDisplay, name.data(), &size)) {
    return false;
  }
  // Cuts at the first null within size, so it does not matter whether size counts the terminator.
  name.resize(wcsnlen(name.c_str(), size));
  *out = std::move(name);
  return true;
}

// The level 10 passed below and the USER_INFO_10 type belong together: changing one without the
// other would misread the buffer. An account without a full name gives an empty string and still
// counts as found, so DisplayName can return an empty name.
bool FullNameOnServer(const std::wstring& server, const std::wstring& user, std::wstring* out) {
  sys::NetApiBuffer<USER_INFO_10> info;
  if (NetUserGetInfo(server.c_str(), user.c_str(), 10, sys::PutBytes(info)) != NERR_Success ||
      !info) {
    return false;
  }
  *out = info->usri10_full_name != nullptr ? info->usri10_full_name : L"";
  return true;
}

// The directory's name for a domain account, else the full name kept for the account by
// the computer its login names, else the account name itself.
std::string DisplayName(const std::string& login) {
  // PC1\ann splits at index 3 into PC1 and ann. Without a backslash, npos + 1 wraps to 0 and both
  // parts become the whole login.
  const size_t slash = login.find('\\');
  const std::wstring domain = sys::ToWide(login.substr(0, slash));
  const std::wstring user = sys::ToWide(login.substr(slash + 1));
  std::wstring name;
  if (IsDomainJoined() && DirectoryDisplayName(sys::ToWide(login), &name)) return sys::ToUtf8(name);
  if (FullNameOnServer(domain, user, &name)) return sys::ToUtf8(name);
  return sys::ToUtf8(user);
}

// --- network ---

IpAddress FromSockaddr(const sockaddr* address) {
  // Bytes stays empty for any other address family; FromAdapter drops such entries.
  IpAddress ip;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&in->sin_addr);
    ip.Bytes.assign(bytes, bytes + 4);
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&in6->sin6_addr);
    ip.Bytes.assign(bytes, bytes + 16);
  }
  return ip;
}

NetworkInterface FromAdapter(const IP_ADAPTER_ADDRESSES& adapter) {
  NetworkInterface nic;
  nic.HardwareAddress.assign(adapter.PhysicalAddress,
                             adapter.PhysicalAddress + adapter.PhysicalAddressLength);
  // The order matters to Pc::getMac, which reports the first entry as the second address when a
  // later entry matches the outbound IP.
  for (auto* u = adapter.FirstUnicastAddress; u != nullptr; u = u->Next) {
    IpAddress ip = FromSockaddr(u->Address.lpSockaddr);
    if (!ip.Bytes.empty()) nic.Addresses.push_back({std::move(ip), u->OnLinkPrefixLength});
  }
  for (auto* a = adapter.FirstAnycastAddress; a != nullptr; a = a->Next) {
    IpAddress ip = FromSockaddr(a->Address.lpSockaddr);
    // The missing prefix length marks the entry as anycast, and Pc::getMac passes over it when
    // matching.
    if (!ip.Bytes.empty()) nic.Addresses.push_back({std::move(ip), std::nullopt});
  }
  return nic;
}

// Names a value in error messages. The root must stay the one ReadWindowsOsVersion opens.
std::string ValueName(const std::string& keyPath, const std::string& value) {
  return sys::registry_detail::ValueName(sys::RegistryRoot::LocalMachine, keyPath, value);
}

// Hardware facts come from WMI rows that the wmi functions convert; the others come from Windows
// calls and the registry. The class adds no state of its own to the account kept by OsFacts.
class WindowsOsFacts : public OsFacts {
 public:
  // Needs both queries; if either fails there is no partial result.
  base::Result<MemoryInfo> Memory() override {
    auto systems = Query(wmi::kOperatingSystemQuery);
    if (!systems.ok()) return systems.err;
    auto modules = Query(wmi::kPhysicalMemoryQuery);
    if (!modules.ok()) return modules.err;
    return wmi::MemoryFromRows(systems.value, modules.value);
  }

  base::Result<CpuInfo> Cpu() override {
    auto rows = Query(wmi::kProcessorQuery);
    if (!rows.ok()) return rows.err;
    return wmi::CpuFromRows(rows.value);
  }

  base::Result<BaseboardInfo> Baseboard() override {
    auto rows = Query(wmi::kBaseboardQuery);
    if (!rows.ok()) return rows.err;
    return wmi::BaseboardFromRows(rows.value);
  }

  base::Result<std::vector<Disk>> BlockStorage() override {
    auto rows = Query(wmi::kDiskDriveQuery);
    if (!rows.ok()) return rows.err;
    return wmi::DisksFromRows(rows.value);
  }

  base::Result<std::string> HostName() override {
    DWORD size = 0;
    GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
    std::wstring name(size, L'\0');
    if (size == 0 || !GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) {
      return sys::LastOsError("host name");
    }
    // On success size no longer counts the null. Leaving it in would break the prefix comparison
    // in StripOwnComputer.
    name.resize(size);
    return sys::ToUtf8(name);
  }

  base::Result<OsVersionFacts> OsVersion() override {
    return ReadWindowsOsVersion(kWindowsVersionKey);
  }

  base::Result<IpAddress> OutboundIpv4() override {
    base::Result<std::array<uint8_t, 4>> ip = sys::OutboundIpv4();
    if (!ip.ok()) return ip.err;
    // The inner braces build Bytes from the iterator range, giving exactly four bytes.
    return IpAddress{{ip.value.begin(), ip.value.end()}};
  }

  base::Result<std::vector<NetworkInterface>> Interfaces() override {
    // Anycast addresses are not skipped, since FromAdapter reads them.
    constexpr ULONG kFlags = GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<uint8_t> buffer(16 * 1024);
    // Starting from the overflow code lets the first pass run. The list can grow between calls, so
    // each overflow resizes to the size just reported and retries; a fourth overflow is returned
    // as an error.
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
      ULONG size = static_cast<ULONG>(buffer.size());
      result = GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr,
                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
      if (result == ERROR_BUFFER_OVERFLOW) buffer.resize(size);
    }
    std::vector<NetworkInterface> interfaces;
    // No adapters is a valid answer, an empty list, not a failure.
    if (result == ERROR_NO_DATA) return interfaces;
    if (result != ERROR_SUCCESS) return sys::OsError("network interfaces", result);
    // The nodes and their address lists all lie inside buffer. FromAdapter copies what it keeps,
    // so the result can outlive it.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
      interfaces.push_back(FromAdapter(*a));
    }
    return interfaces;
  }

 protected:
  base::Result<Account> LookupAccount() override {
    base::Result<std::vector<uint8_t>> user = TokenUser();
    if (!user.ok()) return user.err;
    // Points into user, which must live until LoginOf has returned.
    const auto* tokenUser = reinterpret_cast<const TOKEN_USER*>(user.value.data());
    base::Result<Account> account = LoginOf(tokenUser->User.Sid);
    if (!account.ok()) return account.err;
    // Cannot fail the lookup: DisplayName falls back to the account name.
    account.value.DisplayName = DisplayName(account.value.Login);
    return account;
  }
};

}  // namespace

base::Result<OsVersionFacts> ReadWindowsOsVersion(const std::string& keyPath) {
  base::Result<sys::RegistryKey> key =
      sys::RegistryKey::Open(sys::RegistryRoot::LocalMachine, keyPath, false);
  if (!key.ok()) return key.err;
  base::Result<sys::RegistryValue> major = key.value.Read("CurrentMajorVersionNumber");
  if (!major.ok()) return major.err;
  base::Result<uint64_t> number = sys::RegistryValueAsInteger(major.value);
  // A conversion error is given the value's name here, while errors from Read are passed on as
  // they are.
  if (!number.ok())
    return base::Error::Wrap(ValueName(keyPath, "CurrentMajorVersionNumber"), number.err);
  OsVersionFacts facts;
  facts.Type = "windows";
  facts.MajorVersion = number.value;
  base::Result<sys::RegistryValue> build = key.value.Read("CurrentBuild");
  // Carries a read error over into text, so a failed read and a failed conversion meet in the one
  // else branch.
  base::Result<std::string> text =
      build.ok() ? sys::RegistryValueAsString(build.value) : base::Result<std::string>(build.err);
  if (text.ok()) {
    facts.Build = std::move(text.value);
  } else {
    // A missing build does not fail the call, so Pc::getOs can still store the major version
    // before it returns this error.
    facts.BuildError =
        build.ok() ? base::Error::Wrap(ValueName(keyPath, "CurrentBuild"), text.err) : text.err;
  }
  return facts;
}

base::Result<std::unique_ptr<OsFacts>> NewSystemOsFacts() {
  // Each call makes a new object with no account remembered, so callers should keep one instance
  // to benefit from CurrentAccount's stored result.
  return std::unique_ptr<OsFacts>(std::make_unique<WindowsOsFacts>());
}

}  // namespace data
