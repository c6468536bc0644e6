#include <cstdlib>

#include "pkg/sys/environment.h"

namespace sys {

std::optional<std::string> TakeEnvironmentVariable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  std::optional<std::string> taken;
  if (value != nullptr) taken = value;
  // Fails only for a name with '=' or an empty one, which the callers never pass.
  (void)unsetenv(name.c_str());
  return taken;
}

}  // namespace sys
