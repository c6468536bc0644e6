#include "internal/app/api/report/protocol.h"
#include "internal/data/os_facts_linux.h"

namespace api {

// The systemd machine identifier (older systems keep it where D-Bus put it).
base::Result<std::string> readMachineId() { return data::ReadMachineId("/"); }

}  // namespace api
