#pragma once

// The process's environment, read and changed through the platform's own calls, so that
// a process started later sees what this one left there.

#include <optional>
#include <string>

namespace sys {

// The variable's value, or none when it is not set; it is removed from the environment
// either way, so no process started from this one inherits it. Not thread-safe: call it
// at start, before other threads run.
std::optional<std::string> TakeEnvironmentVariable(const std::string& name);

}  // namespace sys
