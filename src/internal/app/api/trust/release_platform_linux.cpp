/*
 * Builds the platform name from uname's machine field, for example "linux-x86_64", with a fixed
 * fallback.
 */
#include <sys/utsname.h>

#include "internal/app/api/trust/minisign.h"

namespace api {

std::string ReleasePlatform() {
  utsname uts{};
  if (uname(&uts) != 0) return "linux-unknown";
  return std::string("linux-") + uts.machine;
}

}  // namespace api
