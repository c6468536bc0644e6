/*
 * Answers each query with the same error, whatever its text.
 */
#include "pkg/sys/wmi.h"

namespace sys {

base::Result<std::vector<WmiRow>> WmiQuery(const std::string&) {
  return base::Error::New("wmi: not supported on this platform");
}

}  // namespace sys
