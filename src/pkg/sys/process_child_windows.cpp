#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "pkg/sys/process.h"
#include "pkg/sys/utf.h"

// The child's side: its channel to the supervisor, and the environment.

namespace sys {
namespace {

HANDLE parentChannel = nullptr;

}  // namespace

bool OpenParentChannel(const char* variable) {
  const auto value = TakeEnvironment(variable);
  if (!value) return false;
  wchar_t* end = nullptr;
  const std::wstring wide = ToWide(*value);
  const auto handle = HANDLE(uintptr_t(std::wcstoull(wide.c_str(), &end, 10)));
  // Only a pipe: a forged number must not make the process write into some file.
  if (end && *end == 0 && handle && GetFileType(handle) == FILE_TYPE_PIPE) {
    parentChannel = handle;
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
  }
  return true;
}

void TellParent(char message) {
  DWORD written = 0;
  if (parentChannel) (void)WriteFile(parentChannel, &message, 1, &written, nullptr);
}

void UntieFromParent() {}  // the parent lets go of the job (ChildProcess::Untie)

std::optional<std::string> GetEnvironment(const char* name) {
  const std::wstring wide = ToWide(name);
  std::vector<wchar_t> buffer(32767);
  SetLastError(0);
  const DWORD n = GetEnvironmentVariableW(wide.c_str(), buffer.data(), DWORD(buffer.size()));
  if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  if (n >= buffer.size()) return std::nullopt;
  return ToUtf8(std::wstring_view(buffer.data(), n));
}

std::optional<std::string> TakeEnvironment(const char* name) {
  auto value = GetEnvironment(name);
  SetEnvironmentVariableW(ToWide(name).c_str(), nullptr);
  return value;
}

void CatchStopSignals() {}
bool StopRequested() { return false; }
void SleepUnlessStopped(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace sys
