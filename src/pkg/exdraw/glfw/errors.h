#pragma once

// GLFW reports errors through one process-wide callback. It is installed before GLFW
// is initialised so that no error goes unseen; each thread keeps its latest error for
// the fatal start-up messages, and platform errors after start-up are logged.

#include <string>

namespace exdraw::glfw {

// The name of a GLFW error code ("PlatformError", ..., or "ErrorCode(<n>)").
std::string ErrorName(int code);

struct GlfwError {
  int code = 0;
  std::string description;
  // "<code name>: <description>", the form of every message about a GLFW error.
  std::string String() const;
};

void InstallErrorCallback();
// The latest error GLFW reported on the calling thread.
GlfwError LastError();
// From now on each GLFW_PLATFORM_ERROR is written to the log as one line.
void LogPlatformErrors();

}  // namespace exdraw::glfw
