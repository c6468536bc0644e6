#pragma once

// One process of a kind per login session. The lock belongs to its owner object; the
// system lets go of it when the process ends, however it ends.
//
// Windows: a named mutex in the session's namespace (Local\NAME). Linux: flock on
// $XDG_RUNTIME_DIR/STEM.lock, or, when that variable is unset, on STEM.lock in
// /tmp/STEM-UID, a folder of this user alone (mode 0700), never in one others can write.
//
// A process that is about to start its own successor hands the lock over first: a
// start that finds the lock handed over waits for it (up to `handoverWait`), while a
// start that finds it simply held gives up at once. The handover is a mark beside the
// lock (a second flock, an event), never a change of the lock itself: the lock stays
// held throughout, so no other start can take it in between.

#include <chrono>
#include <memory>
#include <string>

#include "pkg/base/result.h"

namespace sys {

struct SessionLockName {
  std::string windowsName;  // the mutex is Local\<windowsName>
  std::string fileStem;     // <fileStem>.lock, in $XDG_RUNTIME_DIR or /tmp/<fileStem>-<uid>
};

// A handover wait without end, for a successor that runs while its predecessor tries it.
inline constexpr std::chrono::milliseconds kWaitForever = std::chrono::milliseconds::max();

// The session lock as an owner: move-only; holds nothing until Take succeeds, and the
// lock until the process ends. HandOver and Resume may come from another thread than
// Take; moving it while another thread uses it is not allowed.
class SessionLock {
 public:
  SessionLock();
  ~SessionLock();
  SessionLock(SessionLock&& other) noexcept;
  SessionLock& operator=(SessionLock&& other) noexcept;
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;

  // Takes the lock: true when taken, false when another process holds it (and does not
  // hand it over within `handoverWait`). An error when the lock itself cannot be had
  // (its folder or file cannot be made, or is not this user's).
  base::Result<bool> Take(const SessionLockName& name, std::chrono::milliseconds handoverWait);
  bool Held() const;
  // Lets go of the lock (and its mark) now, from the thread that took it.
  void Release();

  // Marks the lock as handed over, so that a successor started now waits for this
  // process to end. Nothing when no lock is held.
  void HandOver();
  // Takes back the mark once the successor has ended: later starts give up at once again.
  void Resume();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Where the lock file is on this system for these names (Linux; empty elsewhere).
std::string SessionLockPath(const SessionLockName& name);

}  // namespace sys
