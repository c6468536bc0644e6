#include "internal/app/api/report/protocol.h"
#include "pkg/sys/registry.h"

namespace api {

base::Result<std::string> readMachineId() {
  return sys::ReadRegistryString(sys::RegistryRoot::LocalMachine,
                                 "SOFTWARE\\Microsoft\\Cryptography", "MachineGuid",
                                 /*wow64_64Key=*/true);
}

}  // namespace api
