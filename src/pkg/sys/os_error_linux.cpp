/*
 * Turns errno values into errors that carry both the system's text and a kind; the text is for
 * people, the kind for code that branches on it.
 */
#include <cerrno>
#include <cstring>

#include "pkg/sys/os_error.h"

namespace sys {

std::string SystemMessage(uint32_t code) {
  char buffer[256];
  // The GNU strerror_r may return a static string instead of filling the buffer.
  return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

base::ErrorKind ErrorKindOf(uint32_t code) {
  switch (static_cast<int>(code)) {
    case ENOENT:
    case ENOTDIR:
      return base::ErrorKind::kNotFound;
    case EBUSY:
    case ETXTBSY:
      return base::ErrorKind::kInUse;
    case EACCES:
    case EPERM:
      return base::ErrorKind::kAccessDenied;
    default:
      return base::ErrorKind::kOther;
  }
}

base::Error OsError(const std::string& context, uint32_t code) {
  return base::Error::Wrap(context, base::Error::New(SystemMessage(code), ErrorKindOf(code)));
}

base::Error LastOsError(const std::string& context) {
  // errno is read here, before OsError runs, because the strerror_r call inside could overwrite
  // it.
  return OsError(context, static_cast<uint32_t>(errno));
}

}  // namespace sys
