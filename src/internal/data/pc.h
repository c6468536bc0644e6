#pragma once

// The inventory record: the one description of this workstation that the agent reports,
// its JSON document, and its collection from the system with change tracking.

#include <optional>
#include <string>
#include <vector>

#include "internal/data/hardware.h"
#include "internal/data/os_facts_platform.h"
#include "pkg/base/result.h"
#include "pkg/base/said_causes.h"

namespace data {

// Fields in the order of the document. Not synchronised: Update runs on one thread,
// and readers elsewhere get copies.
struct Pc {
  bool HaveChanges = false;  // not in the document
  std::string Mac;
  std::string Ip;
  std::string Ipv6;
  std::string HostName;
  std::string User;  // not in the document
  std::string UserLogin;
  std::string UserName;
  std::string OsType;
  std::string OsVersion;
  std::string OsBuilds;
  BaseboardInfo Baseboard;
  MemoryInfo Memory;
  CpuInfo Cpu;
  std::optional<std::vector<data::Disk>> Disk;  // absent until disks were first read

  // Refreshes everything but the host name and the hardware objects (those only until
  // they were read once); raises HaveChanges
  // when the account, the address or the interface behind it changed. Stops at the
  // first failing step. Pass the same facts every time (one per process, from
  // NewSystemOsFacts): they hold the account, which is kept once a lookup succeeded.
  // A failure is logged when it differs from the one before it in the same part, so
  // one that persists is logged once.
  base::Error Update(OsFacts& facts);
  // Update in two parts, the same steps in the same order: what is tracked and shown,
  // then the disk list, which only a report carries.
  base::Error UpdateTracked(OsFacts& facts);
  base::Error UpdateDisks(OsFacts& facts);

 private:
  friend base::Result<Pc> NewPc(OsFacts& facts);

  base::Error updateAfterOs(OsFacts& facts);
  // Reads the hardware objects still missing; never fails. An object read later than at
  // start raises HaveChanges, so that the server learns it with the next run.
  // At start its failure is not logged: an unsupported system's one line comes first.
  void getHardware(OsFacts& facts, bool logFailure = true);
  base::Error getOs(OsFacts& facts);
  base::Error getUser(OsFacts& facts);
  void getOutboundIp(OsFacts& facts);
  base::Error getMac(OsFacts& facts);
  base::Error getDisk(OsFacts& facts);
  // Writes the field and raises HaveChanges when the value differs, byte for byte.
  void setTracked(std::string& field, std::string value);

  // Which hardware objects NewPc could not read yet; once read, they are kept.
  bool memoryMissing_ = false;
  bool cpuMissing_ = false;
  bool baseboardMissing_ = false;
  // Each part's last failure logged; forgotten after a success.
  base::SaidCauses hardwareError_;
  base::SaidCauses trackedError_;
  base::SaidCauses diskError_;
};

// Creates the record and fills all of it once. Only a failure to read the OS version
// is returned: the system is then one the agent does not support. The record comes back
// together with that error; callers use it only when there is no error. Every later
// step that fails (the account, the interfaces, the disks) leaves its fields as they
// are, is logged, and is left to the next Update. A hardware object the system cannot
// deliver stays empty in the record rather than failing start-up.
base::Result<Pc> NewPc(OsFacts& facts);

// The compact JSON document the server receives.
base::Result<std::string> Marshal(const Pc& pc);

}  // namespace data
