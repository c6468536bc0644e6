#include <cstring>

#include "pkg/sys/os_error.h"

namespace sys {

base::Error OsError(const std::string& context, uint32_t code) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  return base::Error::Wrap(context, base::Error::New(text));
}

}  // namespace sys
