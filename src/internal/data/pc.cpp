#include "internal/data/pc.h"

#include <utility>

#include "internal/data/address.h"
#include "internal/data/text.h"
#include "pkg/base/log.h"

namespace data {
namespace {

// A local account comes back as HOSTNAME\name; only that exact domain part is dropped,
// so a domain whose name merely ends in the host name keeps it.
std::string StripOwnComputer(const std::string& login, const std::string& hostName) {
  if (hostName.empty()) return login;
  const std::string prefix = ToUpper(hostName) + "\\";
  if (login.compare(0, prefix.size(), prefix) != 0) return login;
  return login.substr(prefix.size());
}

// Logs a failure unless it is the one logged last; a success forgets it, so a failure
// that comes back later is logged again.
void LogChanged(base::SaidCauses& said, const char* prefix, const base::Error& err) {
  if (!err) {
    said.Forget();
  } else if (said.First(err.message())) {
    logging::Printf("%s%s", prefix, err.message().c_str());
  }
}

std::string AfterLastBackslash(const std::string& login) {
  const size_t slash = login.rfind('\\');
  return slash == std::string::npos ? login : login.substr(slash + 1);
}

}  // namespace

base::Result<Pc> NewPc(OsFacts& facts) {
  Pc pc;
  // A hardware object the system cannot give is sent empty rather than stopping start-up,
  // and asked for again at the next runs.
  pc.memoryMissing_ = pc.cpuMissing_ = pc.baseboardMissing_ = true;
  pc.getHardware(facts, /*logFailure=*/false);
  pc.HaveChanges = false;  // only a later read counts as a change
  if (auto host = facts.HostName(); host.ok()) pc.HostName = std::move(host.value);
  if (base::Error err = pc.getOs(facts)) return {std::move(pc), std::move(err)};
  // A disk failure is logged by UpdateDisks and the disks are read again at the next run.
  if (!pc.updateAfterOs(facts)) (void)pc.UpdateDisks(facts);
  return pc;
}

base::Error Pc::Update(OsFacts& facts) {
  if (base::Error err = UpdateTracked(facts)) return err;
  return UpdateDisks(facts);
}

void Pc::getHardware(OsFacts& facts, bool logFailure) {
  base::Error failed;
  const auto read = [&](bool& missing, auto result, auto& field) {
    if (!result.ok()) {
      if (!failed) failed = result.err;
      return;
    }
    field = std::move(result.value);
    missing = false;
    HaveChanges = true;
  };
  if (memoryMissing_) read(memoryMissing_, facts.Memory(), Memory);
  if (cpuMissing_) read(cpuMissing_, facts.Cpu(), Cpu);
  if (baseboardMissing_) read(baseboardMissing_, facts.Baseboard(), Baseboard);
  if (logFailure) LogChanged(hardwareError_, "inventory: ", failed);
}

base::Error Pc::UpdateTracked(OsFacts& facts) {
  getHardware(facts);
  if (base::Error err = getOs(facts)) {
    LogChanged(trackedError_, "inventory: ", err);
    return err;
  }
  return updateAfterOs(facts);
}

base::Error Pc::updateAfterOs(OsFacts& facts) {
  base::Error err = getUser(facts);
  if (!err) {
    getOutboundIp(facts);
    err = getMac(facts);
  }
  LogChanged(trackedError_, "inventory: ", err);
  return err;
}

base::Error Pc::UpdateDisks(OsFacts& facts) {
  base::Error err = getDisk(facts);
  LogChanged(diskError_, "Error getting block storage info: ", err);
  return err;
}

void Pc::setTracked(std::string& field, std::string value) {
  if (field == value) return;
  field = std::move(value);
  HaveChanges = true;
}

base::Error Pc::getOs(OsFacts& facts) {
  base::Result<OsVersionFacts> os = facts.OsVersion();
  if (!os.ok()) return os.err;
  OsVersion = std::to_string(os.value.MajorVersion);
  if (os.value.BuildError) {
    OsBuilds.clear();
    return os.value.BuildError;
  }
  OsBuilds = os.value.Build;
  OsType = os.value.Type;
  return {};
}

base::Error Pc::getUser(OsFacts& facts) {
  base::Result<Account> account = facts.CurrentAccount();
  if (!account.ok()) return account.err;
  setTracked(UserName, account.value.DisplayName);
  std::string login = StripOwnComputer(account.value.Login, HostName);
  if (login != UserLogin) {
    User = AfterLastBackslash(login);
    setTracked(UserLogin, std::move(login));
  }
  return {};
}

void Pc::getOutboundIp(OsFacts& facts) {
  // Without a route to the internet the address is "-"; that is not a failure.
  base::Result<IpAddress> ip = facts.OutboundIpv4();
  setTracked(Ip, ip.ok() ? FormatIp(ip.value) : "-");
}

base::Error Pc::getMac(OsFacts& facts) {
  base::Result<std::vector<NetworkInterface>> interfaces = facts.Interfaces();
  if (!interfaces.ok()) return interfaces.err;
  std::string foundMac, foundSecond;
  for (const NetworkInterface& nic : interfaces.value) {
    if (nic.AddressesError) continue;
    for (size_t j = 0; j < nic.Addresses.size(); ++j) {
      const InterfaceAddress& address = nic.Addresses[j];
      if (!address.PrefixLength || FormatIp(address.Address) != Ip) continue;
      // A later match overwrites an earlier one.
      foundMac = ToUpper(FormatHardwareAddress(nic.HardwareAddress));
      if (j > 0) foundSecond = ToUpper(FormatIp(nic.Addresses[0].Address));
    }
  }
  setTracked(Mac, std::move(foundMac));
  setTracked(Ipv6, std::move(foundSecond));
  return {};
}

base::Error Pc::getDisk(OsFacts& facts) {
  base::Result<std::vector<data::Disk>> disks = facts.BlockStorage();
  if (!disks.ok()) return disks.err;
  Disk = std::move(disks.value);
  return {};
}

}  // namespace data
