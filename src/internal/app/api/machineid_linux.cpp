#include <cerrno>
#include <fstream>
#include <sstream>

#include "internal/app/api/protocol.h"
#include "pkg/sys/os_error.h"

namespace api {

// The systemd machine identifier (older systems keep it where D-Bus put it).
base::Result<std::string> readMachineId() {
  base::Error lastErr;
  for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
    std::ifstream file(path);
    if (!file) {
      lastErr = sys::OsError(std::string("open ") + path, uint32_t(errno));
      continue;
    }
    std::string id;
    std::getline(file, id);
    if (!id.empty()) return id;
    lastErr = base::Error::New(std::string(path) + " is empty");
  }
  return lastErr;
}

}  // namespace api
