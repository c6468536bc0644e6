#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "pkg/sys/environment.h"
#include "pkg/sys/process.h"
#include "pkg/sys/utf.h"

// The child's side: its channel to the supervisor, and the environment.

namespace sys {
namespace {

HANDLE parentChannel = nullptr;

}  // namespace

bool OpenParentChannel(const char* variable) {
  const auto value = TakeEnvironmentVariable(variable);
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

void CatchStopSignals() {}
bool StopRequested() { return false; }
void SleepUnlessStopped(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

}  // namespace sys
