#include <windows.h>

#include "pkg/sys/os_error.h"
#include "pkg/sys/session_lock.h"
#include "pkg/sys/utf.h"

namespace sys {
namespace {

std::wstring objectName(const SessionLockName& name, const char* suffix) {
  return L"Local\\" + ToWide(name.windowsName + suffix);
}

// Both handles stay open until the process ends; Windows lets go of them then.
HANDLE heldMutex = nullptr;
std::wstring handoverName;
HANDLE handoverEvent = nullptr;

bool owned(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

}  // namespace

std::string SessionLockPath(const SessionLockName&) { return {}; }

base::Result<SessionLock> TakeSessionLock(const SessionLockName& name,
                                          std::chrono::milliseconds handoverWait) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, objectName(name, "").c_str());
  if (!mutex) return OsError("CreateMutexW", GetLastError());
  // An abandoned mutex is one whose holder ended without letting go: it is ours now.
  DWORD wait = WaitForSingleObject(mutex, 0);
  if (!owned(wait)) {
    const std::wstring handover = objectName(name, ".handover");
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, handover.c_str());
    if (event) {
      CloseHandle(event);
      const auto ms = handoverWait.count();
      wait = WaitForSingleObject(mutex, ms >= INFINITE ? INFINITE : DWORD(ms));
    }
  }
  if (!owned(wait)) {
    CloseHandle(mutex);
    return SessionLock::HeldByAnother;
  }
  heldMutex = mutex;
  handoverName = objectName(name, ".handover");
  return SessionLock::Taken;
}

void HandOverSessionLock() {
  if (!heldMutex || handoverEvent) return;
  // The event's existence is the mark; its handle is kept until the process ends or the
  // lock is resumed.
  handoverEvent = CreateEventW(nullptr, TRUE, FALSE, handoverName.c_str());
}

void ResumeSessionLock() {
  if (handoverEvent) CloseHandle(handoverEvent);
  handoverEvent = nullptr;
}

}  // namespace sys
