#pragma once

// One process of a kind per login session. The lock is held for the life of the
// process and let go by the system when the process ends, however it ends.
//
// Windows: a named mutex in the session's namespace (Local\NAME). Linux: flock on
// $XDG_RUNTIME_DIR/STEM.lock, or /tmp/STEM-UID.lock when that variable is unset.
//
// A process that is about to start its own successor hands the lock over first: a
// start that finds the lock handed over waits for it (up to `handoverWait`), while a
// start that finds it simply held gives up at once.

#include <chrono>
#include <string>

#include "pkg/base/result.h"

namespace sys {

struct SessionLockName {
  std::string windowsName;  // the mutex is Local\<windowsName>
  std::string fileStem;     // <fileStem>.lock or <fileStem>-<uid>.lock
};

enum class SessionLock { Taken, HeldByAnother };

// Takes the lock for the rest of the process's life. An error when the lock itself
// cannot be made (its file cannot be opened, say).
base::Result<SessionLock> TakeSessionLock(const SessionLockName& name,
                                          std::chrono::milliseconds handoverWait);

// Marks the lock held by this process as handed over, so that a successor started
// now waits for this process to end. Nothing when this process holds no lock.
void HandOverSessionLock();

// Takes back the mark of HandOverSessionLock once the successor has ended: later starts
// give up at once again.
void ResumeSessionLock();

// A handover wait without end, for a successor that runs while its predecessor tries it.
inline constexpr std::chrono::milliseconds kWaitForever = std::chrono::milliseconds::max();

// Where the lock file is on this system for these names (Linux; empty elsewhere).
std::string SessionLockPath(const SessionLockName& name);

}  // namespace sys
