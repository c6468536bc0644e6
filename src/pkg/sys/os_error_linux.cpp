#include <cstring>

#include "pkg/sys/os_error.h"

namespace sys {

std::string SystemMessage(uint32_t code) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

base::Error OsError(const std::string& context, uint32_t code) {
  return base::Error::Wrap(context, base::Error::New(SystemMessage(code)));
}

}  // namespace sys
