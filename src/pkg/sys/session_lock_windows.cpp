#include <windows.h>

#include <mutex>
#include <utility>

#include "pkg/sys/handle_windows.h"
#include "pkg/sys/os_error.h"
#include "pkg/sys/session_lock.h"
#include "pkg/sys/utf.h"

namespace sys {

// The mutex, owned while held, and the handover event, whose existence is the mark.
// Windows lets go of both when the process ends.
struct SessionLock::State {
  mutable std::mutex mu;
  UniqueHandle mutex;
  std::wstring handoverName;
  UniqueHandle handoverEvent;
};

namespace {

std::wstring objectName(const SessionLockName& name, const char* suffix) {
  return L"Local\\" + ToWide(name.windowsName + suffix);
}

bool owned(DWORD wait) { return wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED; }

}  // namespace

std::string SessionLockPath(const SessionLockName&) { return {}; }

SessionLock::SessionLock() : state_(std::make_unique<State>()) {}
SessionLock::~SessionLock() = default;
SessionLock::SessionLock(SessionLock&& other) noexcept = default;
SessionLock& SessionLock::operator=(SessionLock&& other) noexcept = default;

base::Result<bool> SessionLock::Take(const SessionLockName& name,
                                     std::chrono::milliseconds handoverWait) {
  if (!state_) state_ = std::make_unique<State>();
  // FALSE asks for no ownership at creation: the mutex may already exist, and the wait below
  // settles who owns it either way.
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, objectName(name, "").c_str()));
  if (!mutex.is_valid()) return LastOsError("CreateMutexW");
  const std::wstring handover = objectName(name, ".handover");
  // An abandoned mutex is one whose holder ended without letting go: it is ours now.
  DWORD wait = WaitForSingleObject(mutex.get(), 0);
  if (!owned(wait)) {
    UniqueHandle event(OpenEventW(SYNCHRONIZE, FALSE, handover.c_str()));
    if (event.is_valid()) {
      // Closed before the wait: a named event lives as long as any handle to it, so keeping this
      // one would preserve the mark after the holder's Resume.
      event.reset();
      const auto ms = handoverWait.count();
      // kWaitForever lies far above INFINITE and so becomes an endless wait; 5000 stays 5000 ms.
      wait = WaitForSingleObject(mutex.get(), ms >= INFINITE ? INFINITE : DWORD(ms));
    }
  }
  if (!owned(wait)) return false;
  std::lock_guard<std::mutex> guard(state_->mu);
  state_->mutex = std::move(mutex);
  state_->handoverName = handover;
  return true;
}

bool SessionLock::Held() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> guard(state_->mu);
  return state_->mutex.is_valid();
}

void SessionLock::Release() {
  if (!state_) return;
  std::lock_guard<std::mutex> guard(state_->mu);
  if (state_->mutex.is_valid()) ReleaseMutex(state_->mutex.get());
  state_->mutex.reset();
  state_->handoverEvent.reset();
}

void SessionLock::HandOver() {
  if (!state_) return;
  std::lock_guard<std::mutex> guard(state_->mu);
  if (!state_->mutex.is_valid() || state_->handoverEvent.is_valid()) return;
  // The event is never signaled or waited on; a start only checks whether the name can be opened.
  state_->handoverEvent.reset(CreateEventW(nullptr, TRUE, FALSE, state_->handoverName.c_str()));
}

void SessionLock::Resume() {
  if (!state_) return;
  std::lock_guard<std::mutex> guard(state_->mu);
  state_->handoverEvent.reset();
}

}  // namespace sys
