#include "pkg/exdraw/glfw/errors.h"

#include <GLFW/glfw3.h>

#include <atomic>

#include "pkg/base/log.h"
#include "pkg/base/strformat.h"

namespace exdraw::glfw {

namespace {

// GLFW's error callback takes no user pointer, so what it records is reached from here.
// The last error of each thread, as GLFW reports on the thread that called; it ends with
// its thread.
thread_local GlfwError lastError;
// Process-wide as the callback is; an atomic, so nothing is destroyed at exit.
std::atomic<bool> logPlatformErrors{false};

void onError(int code, const char* description) {
  // The text is copied because GLFW does not promise that the pointer stays valid after the
  // callback returns.
  lastError = GlfwError{code, description != nullptr ? description : ""};
  if (code == GLFW_PLATFORM_ERROR && logPlatformErrors.load(std::memory_order_relaxed)) {
    logging::Print(lastError.String());
  }
}

}  // namespace

std::string ErrorName(int code) {
  switch (code) {
    case GLFW_NOT_INITIALIZED:
      return "NotInitialized";
    case GLFW_NO_CURRENT_CONTEXT:
      return "NoCurrentContext";
    case GLFW_INVALID_ENUM:
      return "InvalidEnum";
    case GLFW_INVALID_VALUE:
      return "InvalidValue";
    case GLFW_OUT_OF_MEMORY:
      return "OutOfMemory";
    case GLFW_API_UNAVAILABLE:
      return "APIUnavailable";
    case GLFW_VERSION_UNAVAILABLE:
      return "VersionUnavailable";
    case GLFW_PLATFORM_ERROR:
      return "PlatformError";
    case GLFW_FORMAT_UNAVAILABLE:
      return "FormatUnavailable";
    default:
      return base::Sprintf("ErrorCode(%d)", code);
  }
}

std::string GlfwError::String() const { return ErrorName(code) + ": " + description; }

void InstallErrorCallback() { glfwSetErrorCallback(onError); }

GlfwError LastError() { return lastError; }

void LogPlatformErrors() { logPlatformErrors.store(true, std::memory_order_relaxed); }

}  // namespace exdraw::glfw
